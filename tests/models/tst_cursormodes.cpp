// The pointer: the cursor-mode stack, the auto-hide timer and the count of
// override cursors set through the variant, checked against Qt's own stack
// of application override cursors.
#include "FakeModelHost.h"
#include "LogCapture.h"
#include "WaitMarks.h"

#include "core/ClockTimer.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "simboard/SimClock.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

Qt::CursorShape topShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::CustomCursor;
}

int qtOverrideDepth()
{
    // Qt has no depth query: pop into a copy and push back.
    QList<QCursor> popped;
    while (QGuiApplication::overrideCursor()) {
        popped.prepend(*QGuiApplication::overrideCursor());
        QGuiApplication::restoreOverrideCursor();
    }
    for (const QCursor& cursor : popped)
        QGuiApplication::setOverrideCursor(cursor);
    return popped.size();
}

void move(QObject* target)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

class TestCursorModes : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    void defaultCursorSettlesThePointer();
    void modeStackKeepsItsBottom();
    void autoHideHidesAndComesBack();
    void notHiddenWhileAModalDialogIsOpen_data();
    void notHiddenWhileAModalDialogIsOpen();
    void overrideCountsNeverRemoveTheDefault();
    void shapesSurviveHiding();
    void timeoutOnlyRestartsARunningTimer();
};

void TestCursorModes::defaultCursorSettlesThePointer()
{
    FakeModelHost host;
    {
        QyrLiteModel lite(&host);
        QCOMPARE(lite.overrideCount(), -1);
        lite.installDefaultCursor();
        QCOMPARE(lite.overrideCount(), 0);
        QCOMPARE(topShape(), Qt::BlankCursor);
        QVERIFY(lite.isCursorHidden());
        // A blank default: pointer activity never shows it.
        lite.changeCursorMode(BaseModel::AutoHide);
        move(&host.window);
        QVERIFY(lite.isCursorHidden());
    }
    cleanup();
    QyrProModel pro(&host);
    pro.setCursorTimeout(10);
    pro.installDefaultCursor();
    QCOMPARE(topShape(), Qt::ArrowCursor);
    QVERIFY(!pro.isCursorHidden());
    QVERIFY(pro.cursorTimer().isActive());
    QCOMPARE(qtOverrideDepth(), 1);
}

void TestCursorModes::modeStackKeepsItsBottom()
{
    FakeModelHost host;
    QyrProModel pro(&host);
    {
        LogCapture log;
        pro.restoreCursorMode();
        QVERIFY(log.contains("Cursor mode stack is empty!"));
    }
    pro.setCursorTimeout(10);
    pro.installDefaultCursor();
    pro.hideCursor();
    QVERIFY(pro.isCursorHidden());
    // Visible from AutoHide while hidden shows it and stops the timer;
    // restoring goes back to AutoHide and starts it.
    pro.setCursorMode(BaseModel::Visible);
    QVERIFY(!pro.isCursorHidden());
    QCOMPARE(topShape(), Qt::ArrowCursor);
    QVERIFY(!pro.cursorTimer().isActive());
    pro.setCursorMode(BaseModel::Hidden);
    QCOMPARE(topShape(), Qt::BlankCursor);
    QCOMPARE(pro.cursorModes(),
             (QList<BaseModel::CursorMode>{BaseModel::AutoHide, BaseModel::Visible, BaseModel::Hidden}));
    pro.restoreCursorMode();
    QCOMPARE(pro.getCursorMode(), BaseModel::Visible);
    QCOMPARE(topShape(), Qt::ArrowCursor);
    pro.restoreCursorMode();
    QCOMPARE(pro.getCursorMode(), BaseModel::AutoHide);
    QVERIFY(pro.cursorTimer().isActive());
    pro.restoreCursorMode(); // only the bottom is left
    QCOMPARE(pro.cursorModes(), QList<BaseModel::CursorMode>{BaseModel::AutoHide});
    // An invalid mode stays on the stack but changes nothing.
    LogCapture log;
    pro.setCursorMode(static_cast<BaseModel::CursorMode>(7));
    QVERIFY(!log.messages().filter(QRegularExpression("^Invalid CursorMode")).isEmpty());
    QCOMPARE(pro.getCursorMode(), BaseModel::AutoHide);
    QCOMPARE(pro.cursorModes().size(), 2);
}

void TestCursorModes::autoHideHidesAndComesBack()
{
    FakeModelHost host;
    QyrProModel pro(&host);
    pro.installDefaultCursor();
    pro.setCursorTimeout(0); // fires at the next turn of the event loop
    move(&host.window);
    QTRY_VERIFY(pro.isCursorHidden());
    QCOMPARE(topShape(), Qt::BlankCursor);
    move(&host.window);
    QVERIFY(!pro.isCursorHidden());
    QCOMPARE(topShape(), Qt::ArrowCursor);
    // Changing to AutoHide while hidden leaves it hidden until activity.
    pro.changeCursorMode(BaseModel::Hidden);
    pro.changeCursorMode(BaseModel::AutoHide);
    QVERIFY(pro.isCursorHidden());
    QVERIFY(!pro.cursorTimer().isActive());
}

void TestCursorModes::notHiddenWhileAModalDialogIsOpen_data()
{
    QTest::addColumn<bool>("pro");
    QTest::newRow("Pro, five-second time-out") << true;
    // The Lite has no time-out setting: its timer keeps interval 0.
    QTest::newRow("Lite, no time-out") << false;
}

void TestCursorModes::notHiddenWhileAModalDialogIsOpen()
{
    QFETCH(bool, pro);
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope useClock(clock);
    FakeModelHost host;
    std::unique_ptr<BaseModel> model;
    if (pro) {
        model = std::make_unique<QyrProModel>(&host);
        model->setCursorTimeout(5);
    } else {
        model = std::make_unique<QyrLiteModel>(&host);
    }
    model->installDefaultCursor();
    model->changeCursorMode(BaseModel::AutoHide);
    QDialog box;
    box.setModal(true);
    box.show();
    QVERIFY(QApplication::activeModalWidget());
    // A widget's own shape shows the pointer until the time-out.
    model->setOverrideCursor(QCursor(Qt::WaitCursor));
    QVERIFY(!model->isCursorHidden());
    QSignalSpy retries(&model->modalRetryTimer(), &ClockTimer::timeout);
    drainQueuedEvents();
    model->hideCursor();
    QVERIFY(!model->isCursorHidden());
    if (pro) {
        QVERIFY(model->cursorTimer().isActive()); // tried again one time-out later
        QVERIFY(!model->modalRetryTimer().isActive());
    } else {
        // A zero time-out armed again from its own time-out spun the GUI
        // thread for as long as the box was open.
        QVERIFY(!model->cursorTimer().isActive());
        QVERIFY(model->modalRetryTimer().isActive());
        QVERIFY(clockTimersHaveLooked());
        QCOMPARE(retries.count(), 0);
        clock.advanceUs(int64_t(BaseModel::c_ModalRetryMs) * 1000);
        QVERIFY(clockTimersHaveLooked());
        QCOMPARE(retries.count(), 1);
        QVERIFY(!model->isCursorHidden());
        QVERIFY(model->modalRetryTimer().isActive()); // still open: once more later
        box.hide();
        clock.advanceUs(int64_t(BaseModel::c_ModalRetryMs) * 1000);
        QTRY_VERIFY(model->isCursorHidden());
        return;
    }
    box.hide();
    model->hideCursor();
    QVERIFY(model->isCursorHidden());
}

void TestCursorModes::overrideCountsNeverRemoveTheDefault()
{
    FakeModelHost host;
    QyrProModel pro(&host);
    pro.installDefaultCursor();
    pro.setOverrideCursor(QCursor(Qt::WaitCursor));
    QCOMPARE(pro.overrideCount(), 1);
    pro.restoreOverrideCursor();
    pro.restoreOverrideCursor(); // more restores than sets: ignored
    QCOMPARE(pro.overrideCount(), 0);
    QCOMPARE(qtOverrideDepth(), 1);
    QCOMPARE(topShape(), Qt::ArrowCursor);

    pro.setOverrideCursor(QCursor(Qt::WaitCursor));
    pro.setOverrideCursor(QCursor(Qt::PointingHandCursor));
    pro.setOverrideCursor(QCursor(Qt::IBeamCursor));
    QCOMPARE(qtOverrideDepth(), 4);
    pro.restoreAllOverrideCursor();
    QCOMPARE(pro.overrideCount(), 0);
    QCOMPARE(qtOverrideDepth(), 1);
    QCOMPARE(topShape(), Qt::ArrowCursor);
}

void TestCursorModes::shapesSurviveHiding()
{
    FakeModelHost host;
    QyrProModel pro(&host);
    pro.installDefaultCursor();
    // In Hidden a pointing hand stays blank but is remembered for Visible.
    pro.changeCursorMode(BaseModel::Hidden);
    pro.setOverrideCursor(QCursor(Qt::PointingHandCursor));
    QCOMPARE(topShape(), Qt::BlankCursor);
    pro.changeCursorMode(BaseModel::Visible);
    QCOMPARE(topShape(), Qt::PointingHandCursor);
    // A widget's blank cursor counts as hidden: activity brings nothing back
    // until it is restored.
    pro.changeCursorMode(BaseModel::AutoHide);
    pro.setOverrideCursor(QCursor(Qt::BlankCursor));
    QVERIFY(pro.isCursorHidden());
    move(&host.window);
    QVERIFY(pro.isCursorHidden());
    pro.restoreOverrideCursor();
    QVERIFY(!pro.isCursorHidden());
    QCOMPARE(topShape(), Qt::PointingHandCursor);
}

void TestCursorModes::timeoutOnlyRestartsARunningTimer()
{
    FakeModelHost host;
    QyrProModel pro(&host);
    pro.setCursorTimeout(5);
    QVERIFY(!pro.cursorTimer().isActive());
    QCOMPARE(pro.getCursorTimeout(), 5);
    pro.installDefaultCursor();
    QVERIFY(pro.cursorTimer().isActive());
    pro.setCursorTimeout(30);
    QVERIFY(pro.cursorTimer().isActive());
    QCOMPARE(pro.cursorTimer().interval(), 30000);
}

QTEST_MAIN(TestCursorModes)
#include "tst_cursormodes.moc"
