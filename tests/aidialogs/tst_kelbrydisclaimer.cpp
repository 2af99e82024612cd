// The AI disclaimer: the buttons wake up once the notice is read, the keys
// that would leave or act on the bar do nothing, the arrows move between
// the notice and the buttons, and exec() answers what was pressed.
#include "KitFixture.h"
#include "WaitMarks.h"

#include "aidialogs/AiDialogResources.h"
#include "aidialogs/KelbryDisclaimerDialog.h"
#include "input/Notices.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

class TestKelbryDisclaimer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initKitResources();
        initAiDialogResources();
    }
    void noticeGatesTheButtons();
    void leavingKeysDoNothing();
    void arrowsBetweenNoticeAndButtons();
    void execAnswers_data();
    void execAnswers();

private:
    // Shows the dialog and scrolls the notice to its end.
    static void showAndRead(KitFixture& kit, KelbryDisclaimerDialog& dialog)
    {
        kit.show();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
        QScrollBar* bar = dialog.notice()->getNoticeEdit()->verticalScrollBar();
        QVERIFY(postedEventsHandled()); // the notice's layout gives the bar its range
        if (!dialog.notice()->wasRead())
            bar->setValue(bar->maximum());
        QTRY_VERIFY(dialog.acceptButton()->isEnabled());
    }
};

void TestKelbryDisclaimer::noticeGatesTheButtons()
{
    KitFixture kit;
    KelbryDisclaimerDialog dialog(&kit.window);
    QVERIFY(dialog.notice()->getNoticeEdit()->toPlainText().contains("no veterinary diagnosis"));
    QCOMPARE(dialog.getTitleText(), QString("Kelbry Disclaimer"));
    QVERIFY(!dialog.acceptButton()->isEnabled() && !dialog.declineButton()->isEnabled());
    QVERIFY(!dialog.testAttribute(Qt::WA_DeleteOnClose));

    // A small window so that the notice has to be scrolled.
    dialog.notice()->setFixedHeight(120);
    kit.show();
    dialog.show();
    QTRY_VERIFY(dialog.notice()->getNoticeEdit()->hasFocus());
    QVERIFY(postedEventsHandled()); // the notice's layout gives the bar its range
    QScrollBar* bar = dialog.notice()->getNoticeEdit()->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(!dialog.acceptButton()->isEnabled());
    while (bar->value() < bar->maximum())
        QTest::keyClick(dialog.notice()->getNoticeEdit(), Qt::Key_Down);
    QVERIFY(dialog.acceptButton()->isEnabled() && dialog.declineButton()->isEnabled());
    QVERIFY(dialog.acceptButton()->hasFocus());
}

void TestKelbryDisclaimer::leavingKeysDoNothing()
{
    KitFixture kit;
    bool barActed = false;
    QAction act;
    connect(&act, &QAction::triggered, [&] { barActed = true; });
    kit.bar->setBaseActions(softKeys(&act, &act, &act, &act, &act));
    KelbryDisclaimerDialog dialog(&kit.window);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.notice()->setFixedHeight(120);
    kit.show();
    dialog.show();
    QTRY_VERIFY(dialog.notice()->getNoticeEdit()->hasFocus());
    const QList<Qt::Key> keys{Qt::Key_Escape, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5};
    for (Qt::Key key : keys)
        QTest::keyClick(QApplication::focusWidget(), key);
    showAndRead(kit, dialog);
    for (Qt::Key key : keys)
        QTest::keyClick(QApplication::focusWidget(), key);
    QVERIFY(postedEventsHandled()); // what a key sets off may be queued
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!barActed);
    QVERIFY(dialog.acceptButton()->hasFocus());
}

void TestKelbryDisclaimer::arrowsBetweenNoticeAndButtons()
{
    KitFixture kit;
    KelbryDisclaimerDialog dialog(&kit.window);
    showAndRead(kit, dialog);
    QTRY_VERIFY(dialog.acceptButton()->hasFocus());
    QTest::keyClick(dialog.acceptButton(), Qt::Key_Right);
    QVERIFY(dialog.declineButton()->hasFocus());
    QTest::keyClick(dialog.declineButton(), Qt::Key_Left);
    QVERIFY(dialog.acceptButton()->hasFocus());
    QTest::keyClick(dialog.acceptButton(), Qt::Key_Up);
    QVERIFY(dialog.notice()->getNoticeEdit()->hasFocus());
    emit dialog.notice()->focusAction();
    QVERIFY(dialog.acceptButton()->hasFocus());
    QTest::keyClick(dialog.acceptButton(), Qt::Key_Right);
    QTest::keyClick(dialog.declineButton(), Qt::Key_Up);
    QVERIFY(dialog.notice()->getNoticeEdit()->hasFocus());
}

void TestKelbryDisclaimer::execAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("accept") << "accept" << int(QDialog::Accepted);
    QTest::newRow("decline") << "decline" << int(QDialog::Rejected);
    QTest::newRow("closed by the caller") << "close" << int(QDialog::Rejected);
}

void TestKelbryDisclaimer::execAnswers()
{
    QFETCH(QString, answer);
    QFETCH(int, result);
    KitFixture kit;
    kit.show();
    Watchdog watchdog;
    QPointer<KelbryDisclaimerDialog> dialog = new KelbryDisclaimerDialog(&kit.window);
    bool answered = false;
    // Reads the notice and answers with the keypad once the loop runs.
    std::function<void()> drive = [&] {
        if (!dialog->acceptButton()->isEnabled()) {
            QScrollBar* bar = dialog->notice()->getNoticeEdit()->verticalScrollBar();
            bar->setValue(bar->maximum());
            KitFixture::later(10, drive);
            return;
        }
        answered = true;
        if (answer == "close") {
            dialog->close();
            return;
        }
        if (answer == "decline")
            QTest::keyClick(dialog->acceptButton(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    KitFixture::later(20, drive);
    QCOMPARE(dialog->exec(), result);
    QVERIFY(answered);
    // The dialog outlives its loop; its creator deletes it.
    QVERIFY(dialog);
    delete dialog;
}

QTEST_MAIN(TestKelbryDisclaimer)
#include "tst_kelbrydisclaimer.moc"
