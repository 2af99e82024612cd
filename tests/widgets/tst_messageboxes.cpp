// Message boxes, toasts and progress dialogs: which buttons and signals a
// box has, what ends it, its beeps, where toasts sit and how long they
// live, and how progress dialogs report a cancel.
#include "KitFixture.h"
#include "OutsideText.h"
#include "WaitMarks.h"

#include "core/Quellmar.h"
#include "core/RootPath.h"
#include "dialogs/BaseDialog.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "graphicsItems/RfidTagItem.h"
#include "simboard/SimClock.h"
#include "widgets/BaseNotifier.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitResources.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontInfo>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void staticQuestionReturnsPressedButton();
    void staticButtonTextsAndFreeze();
    void staticBoxWithoutButtonsGetsOk();
    void arrowsKeepTheFocusOnAButton_data();
    void arrowsKeepTheFocusOnAButton();
    void staticBeepsAndPointer_data();
    void staticBeepsAndPointer();
    void typedBoxSignals_data();
    void typedBoxSignals();
    void typedBoxFreezeAndNoExit();
    void typedBoxBeeps();
    void toastCornersAndLifetimes_data();
    void toastCornersAndLifetimes();
    void standardToasts();
    void aFailureOutlastsWhatFollowsIt_data();
    void aFailureOutlastsWhatFollowsIt();
    void aTextWiderThanTheScreenFitsOnOneLine_data();
    void aTextWiderThanTheScreenFitsOnOneLine();
    void everyFailureToastOfTheApplicationFits();
    void bottomToastStaysClearOfTheTagLine();
    void progressGrowsAndStaysCentred();
    void progressCancel();
    void screensaverCancelOnlyWhileRunning();
    void everyBoxOfTheApplicationFits();
    void everyDialogTitleOfTheApplicationFits();
    void outsideTextIsShownAsText_data();
    void outsideTextIsShownAsText();
};

namespace {

// The device's type for a test's span: the application's style sheet, as
// the program sets it on the application.
struct ShippedStyle {
    ShippedStyle()
    {
        initKitResources();
        QFile file(QStringLiteral(":/qss/base_style.qss"));
        if (file.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    }
    ~ShippedStyle() { qApp->setStyleSheet(QString()); }
};

// The visible top-level box of a class, once it is up.
template <class T>
T* openBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<T*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// The offscreen platform has no window manager to activate a new window.
void activate(QWidget* window)
{
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// A key on the box's focused widget, the box made the active window first:
// a loaded machine may not have activated it yet.
void pressOn(QWidget* box, Qt::Key key)
{
    QApplication::setActiveWindow(box);
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key);
}

QStringList buttonTexts(QWidget* box)
{
    QStringList texts;
    for (BasePushButton* b : box->findChildren<BasePushButton*>())
        texts << b->text();
    return texts;
}

} // namespace

void TestMessageBoxes::staticQuestionReturnsPressedButton()
{
    KitFixture kit;
    kit.show();
    Watchdog dog;
    QStringList seen;
    QString focused;
    KitFixture::later(50, [&] {
        StaticMessageBox* box = openBox<StaticMessageBox>();
        QVERIFY(box);
        seen = buttonTexts(box);
        QApplication::setActiveWindow(box); // no window manager here to do it
        focused = box->focusWidget() ? box->focusWidget()->objectName() : QString();
        pressOn(box, Qt::Key_Right);
        pressOn(box, Qt::Key_Return);
    });
    const int pressed = StaticMessageBox::showQuestion("Delete", "Delete the clip?", &kit.window,
                                                       StaticMessageBox::Yes | StaticMessageBox::No);
    QCOMPARE(seen, QStringList({"Yes", "No"}));
    QCOMPARE(focused, QString("Yes"));
    QCOMPARE(pressed, int(StaticMessageBox::No));
}

void TestMessageBoxes::staticButtonTextsAndFreeze()
{
    QCOMPARE(StaticMessageBox::buttonText("YesToAll"), QString("Yes To All"));
    QCOMPARE(StaticMessageBox::buttonText("NoToAll"), QString("No To All"));
    KitFixture kit;
    kit.show();
    Watchdog dog;
    bool stillOpen = false;
    KitFixture::later(50, [&] {
        StaticMessageBox* box = openBox<StaticMessageBox>();
        pressOn(box, Qt::Key_Escape);
        pressOn(box, Qt::Key_F2);
        stillOpen = openBox<StaticMessageBox>() != nullptr;
        pressOn(box, Qt::Key_Return);
    });
    const int pressed =
        StaticMessageBox::showWarning("Low battery", "Connect the charger.", &kit.window,
                                      StaticMessageBox::Ok | StaticMessageBox::Cancel, StaticMessageBox::Cancel);
    QVERIFY(stillOpen);
    // The box opened on its default, Cancel: Select answers that.
    QCOMPARE(pressed, int(StaticMessageBox::Cancel));
}

void TestMessageBoxes::staticBoxWithoutButtonsGetsOk()
{
    KitFixture kit;
    kit.show();
    Watchdog dog;
    QStringList seen;
    KitFixture::later(50, [&] {
        StaticMessageBox* box = openBox<StaticMessageBox>();
        seen = buttonTexts(box);
        pressOn(box, Qt::Key_Return);
    });
    const int pressed =
        StaticMessageBox::showInformation("Saved", "The clip was saved.", &kit.window, StaticMessageBox::NoButton);
    QCOMPARE(seen, QStringList({"Ok"}));
    QCOMPARE(pressed, int(StaticMessageBox::Ok));

    // Built by hand without buttons, a box is a notice its owner closes.
    StaticMessageBox notice(StaticMessageBox::Information, "Copying", "Please wait.", StaticMessageBox::NoButton,
                            StaticMessageBox::NoButton, &kit.window);
    QVERIFY(buttonTexts(&notice).isEmpty());
}

// The keypad's arrows move between a box's buttons and never past them: a
// box of one button keeps it lit (the focus on its text would leave no
// frame on the screen while Select still answers).
void TestMessageBoxes::arrowsKeepTheFocusOnAButton_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("one button") << int(StaticMessageBox::Ok) << QStringList({"Ok"});
    QTest::newRow("two buttons") << int(StaticMessageBox::Yes | StaticMessageBox::No) << QStringList({"Yes", "No"});
}

void TestMessageBoxes::arrowsKeepTheFocusOnAButton()
{
    QFETCH(int, buttons);
    QFETCH(QStringList, texts);
    KitFixture kit;
    kit.show();
    Watchdog dog;
    QStringList focused;
    KitFixture::later(50, [&] {
        StaticMessageBox* box = openBox<StaticMessageBox>();
        QVERIFY(box);
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down}) {
            pressOn(box, key);
            QWidget* widget = QApplication::focusWidget();
            focused << (widget ? widget->objectName() : QString());
        }
        pressOn(box, Qt::Key_Return);
    });
    StaticMessageBox::showWarning("No Exam Found", "There is no exam currently in progress!", &kit.window,
                                  StaticMessageBox::Buttons(buttons));
    for (const QString& name : qAsConst(focused))
        QVERIFY2(texts.contains(name), qPrintable(focused.join(", ")));
}

void TestMessageBoxes::staticBeepsAndPointer_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("beeps");
    QTest::addColumn<bool>("icon");
    QTest::newRow("information") << int(StaticMessageBox::Information) << QStringList{"success"} << true;
    QTest::newRow("question") << int(StaticMessageBox::Question) << QStringList{"success"} << true;
    QTest::newRow("warning") << int(StaticMessageBox::Warning) << QStringList{"warning"} << true;
    QTest::newRow("critical") << int(StaticMessageBox::Critical) << QStringList{"critical"} << true;
    QTest::newRow("no icon") << int(StaticMessageBox::NoIcon) << QStringList{} << false;
}

void TestMessageBoxes::staticBeepsAndPointer()
{
    QFETCH(int, type);
    QFETCH(QStringList, beeps);
    QFETCH(bool, icon);
    KitFixture kit;
    StaticMessageBox box(StaticMessageBox::Type(type), "Title", "Text", StaticMessageBox::Ok,
                         StaticMessageBox::NoButton, &kit.window);
    QCOMPARE(box.findChild<QLabel*>("MessageBoxIcon") != nullptr, icon);
    box.show();
    QCOMPARE(kit.cursor.depth, 1);
    QCOMPARE(kit.sounds.beeps, beeps);
    box.close();
    QCOMPARE(kit.cursor.depth, 0);
    QCOMPARE(box.getExitButton(), int(StaticMessageBox::NoButton));
}

void TestMessageBoxes::typedBoxSignals_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<QString>("signal"); // "" for none
    QTest::newRow("Yes") << QStringList{"Yes", "No", "Cancel"} << 0 << "ok";
    QTest::newRow("No") << QStringList{"Yes", "No", "Cancel"} << 1 << "no";
    QTest::newRow("Cancel") << QStringList{"Yes", "No", "Cancel"} << 2 << "cancel";
    QTest::newRow("ok lower case") << QStringList{"ok"} << 0 << "ok";
    QTest::newRow("other text") << QStringList{"Later"} << 0 << "";
}

void TestMessageBoxes::typedBoxSignals()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, press);
    QFETCH(QString, signal);
    KitFixture kit;
    kit.show();
    QPointer<BaseMessageBox> box = BaseMessageBox::question("Question", "Which?", buttons, &kit.window);
    QSignalSpy ok(box.data(), &BaseMessageBox::ok), no(box.data(), &BaseMessageBox::no),
        cancel(box.data(), &BaseMessageBox::cancel);
    box->show();
    activate(box);
    // The last button has the focus; walk back to the one to press.
    QCOMPARE(QApplication::focusWidget()->objectName(), buttons.last());
    for (int i = buttons.size() - 1; i > press; --i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget()->objectName(), buttons.at(press));
    // A press: the box closes on it, the release has no box to go to.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(ok.count(), signal == "ok" ? 1 : 0);
    QCOMPARE(no.count(), signal == "no" ? 1 : 0);
    QCOMPARE(cancel.count(), signal == "cancel" ? 1 : 0);
    if (signal.isEmpty()) {
        drainQueuedEvents();
        QVERIFY(box);
    } else {
        QTRY_VERIFY(box.isNull());
    }
    delete box;
}

void TestMessageBoxes::typedBoxFreezeAndNoExit()
{
    KitFixture kit;
    kit.show();
    QPointer<BaseMessageBox> box = BaseMessageBox::warningYesNo("Unsaved", "Leave?", &kit.window);
    QSignalSpy ok(box.data(), &BaseMessageBox::ok), no(box.data(), &BaseMessageBox::no);
    box->show();
    activate(box);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("NO"));
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!box);
    QCOMPARE(ok.count() + no.count(), 0);

    QPointer<BaseMessageBox> stuck =
        new BaseMessageBox(BaseMessageBox::CRITICAL_NO_EXIT, "Probe", "Probe fault.", {"OK"}, &kit.window);
    QVERIFY(buttonTexts(stuck).isEmpty());
    stuck->open();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_F1})
        QTest::keyClick(stuck.data(), key);
    drainQueuedEvents();
    QVERIFY(stuck && stuck->isVisible());
    stuck->close();
}

void TestMessageBoxes::typedBoxBeeps()
{
    KitFixture kit;
    BaseMessageBox* box = BaseMessageBox::warningOk("Warn", "Careful.", &kit.window);
    QCOMPARE(kit.sounds.beeps, QStringList{"warning"});
    box->show();
    QCOMPARE(kit.sounds.beeps, QStringList({"warning", "warning"}));
    box->close();
    kit.sounds.beeps.clear();
    box = BaseMessageBox::informationOk("Info", "Done.", &kit.window);
    box->show();
    QVERIFY(kit.sounds.beeps.isEmpty());
    box->close();
    Watchdog dog;
    KitFixture::later(50, [] {
        BaseMessageBox* box = openBox<BaseMessageBox>();
        QApplication::setActiveWindow(box);
        QTest::keyPress(box->focusWidget(), Qt::Key_Return);
    });
    QCOMPARE(BaseMessageBox::showCritical("Error", "Failed.", &kit.window), int(QDialog::Rejected));
}

void TestMessageBoxes::toastCornersAndLifetimes_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("where");
    QTest::newRow("top left") << int(BaseNotifier::TopLeft) << "left,top";
    QTest::newRow("top center") << int(BaseNotifier::TopCenter) << "center,top";
    QTest::newRow("top right") << int(BaseNotifier::TopRight) << "right,top";
    QTest::newRow("bottom left") << int(BaseNotifier::BottomLeft) << "left,bottom";
    QTest::newRow("bottom center") << int(BaseNotifier::BottomCenter) << "center,bottom";
    QTest::newRow("bottom right") << int(BaseNotifier::BottomRight) << "right,bottom";
    QTest::newRow("out of range") << 17 << "left,bottom";
}

void TestMessageBoxes::toastCornersAndLifetimes()
{
    QFETCH(int, orientation);
    QFETCH(QString, where);
    KitFixture kit;
    kit.show();
    QPointer<BaseNotifier> toast =
        BaseNotifier::toast("Saved", BaseNotifier::NotifierOrientation(orientation), &kit.window, 100);
    toast->show();
    const QRect g = toast->geometry();
    const QStringList parts = where.split(',');
    if (parts[0] == "left")
        QCOMPARE(g.x(), 0);
    else if (parts[0] == "right")
        QCOMPARE(g.right() + 1, 1024 - 65);
    else
        QCOMPARE(g.x(), 512 - g.width() / 2);
    QCOMPARE(g.y(), parts[1] == "top" ? 25 : 768 - g.height() - 30);
    QVERIFY(!toast->hasFocus());
    QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 30000);
}

void TestMessageBoxes::bottomToastStaysClearOfTheTagLine()
{
    // The image area's view over the whole window, the patient tag line at
    // the foot of the image: a toast at the bottom stands above it, and
    // where no tag is shown it keeps its place.
    KitFixture kit;
    QGraphicsScene scene(0, 0, 1024, 768);
    auto* view = new QGraphicsView(&scene, &kit.window);
    view->setGeometry(0, 0, 1024, 768);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->lower();
    // The real tag item: it reports the type of the proxy widget it is.
    auto* tag = new RfidTagItem();
    scene.addItem(tag);
    kit.show();
    // A tag read: the line shows.
    QVERIFY(QMetaObject::invokeMethod(tag, "handleTagChanged", Q_ARG(QVariant, QStringLiteral("982000123456789"))));
    QVERIFY(tag->setShowTagId(1));
    QVERIFY(tag->setTagIdSize(30));
    tag->setPos(512 - tag->boundingRect().width() / 2, 768 - tag->boundingRect().height() - 40);
    const QRect tagRect = tag->sceneBoundingRect().toAlignedRect();
    QVERIFY2(tagRect.height() > 20, qPrintable(QString("%1x%2").arg(tagRect.width()).arg(tagRect.height())));
    for (int orientation : {int(BaseNotifier::BottomCenter), int(BaseNotifier::BottomLeft)}) {
        for (bool shown : {true, false}) {
            tag->setVisible(shown);
            QPointer<BaseNotifier> toast =
                BaseNotifier::toast("47dB", BaseNotifier::NotifierOrientation(orientation), &kit.window, 50);
            toast->show();
            const QRect g = toast->geometry();
            if (shown && orientation == BaseNotifier::BottomCenter)
                QVERIFY2(!g.intersects(tagRect), qPrintable(QString("toast at y %1..%2").arg(g.top()).arg(g.bottom())));
            else
                QCOMPARE(g.y(), 768 - g.height() - 30); // left of the tag, or no tag: its place
            QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 30000);
        }
    }
}

void TestMessageBoxes::standardToasts()
{
    KitFixture kit;
    kit.show();
    auto* button = new BasePushButton("Keeps focus", &kit.window);
    button->show();
    button->setFocus();
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope useClock(clock);
    BaseNotifier::toastError("Export failed", 150);
    BaseNotifier::toastWarning("USB almost full", 400);
    QCOMPARE(kit.sounds.beeps, QStringList({"critical", "warning"}));
    const auto shown = [&kit] {
        QStringList texts;
        for (BaseNotifier* toast : kit.window.findChildren<BaseNotifier*>())
            if (toast->isVisible())
                texts << toast->label()->text();
        return texts;
    };
    // The failure stays beside the warning after it, and each leaves after
    // its own time-out.
    QCOMPARE(shown().size(), 2);
    clock.advanceUs(150 * 1000);
    QTRY_COMPARE(kit.window.findChildren<BaseNotifier*>().size(), 1);
    BaseNotifier* toast = kit.window.findChild<BaseNotifier*>();
    QCOMPARE(toast->backgroundColor(), QColor(Qt::yellow));
    QVERIFY(toast->label()->text().contains("USB almost full"));
    QVERIFY(toast->label()->text().contains("#000000"));
    QVERIFY(button->hasFocus());
    clock.advanceUs(249 * 1000);
    QVERIFY(clockTimersHaveLooked());
    QCOMPARE(kit.window.findChildren<BaseNotifier*>().size(), 1);
    clock.advanceUs(1000);
    QTRY_COMPARE(kit.window.findChildren<BaseNotifier*>().size(), 0);

    // A toast its owner closes stays under a passing one, and the passing
    // ones replace each other over it.
    auto* owned = BaseNotifier::toast("Copying", &kit.window, 0);
    owned->show();
    BaseNotifier::toastSuccess("Calf, Min", 2000);
    BaseNotifier::toastSuccess("Cow", 2000);
    QCOMPARE(shown(), QStringList({"Copying", "Cow"}));
    owned->close();
    clock.advanceUs(2000 * 1000);
    QTRY_COMPARE(kit.window.findChildren<BaseNotifier*>().size(), 0);

    BaseNotifier::show("Plain", Qt::blue, QColor(), -1);
    BaseNotifier* stays = kit.window.findChild<BaseNotifier*>();
    QCOMPARE(stays->label()->text(), QString("Plain"));
    clock.advanceUs(int64_t(3600) * 1000 * 1000);
    QVERIFY(clockTimersHaveLooked());
    QVERIFY(stays->isVisible());
    stays->close();
    QTRY_COMPARE(kit.window.findChildren<BaseNotifier*>().size(), 0);

    // Outside text in a toast (a tag the reader sent, a name from a stick)
    // is shown as it is, never read as markup, in either kind of label.
    const QString sent = QStringLiteral("Tag: <b>A1</b> & <img src=\"x.png\">");
    BaseNotifier::toastSuccess(sent, 2000);
    BaseNotifier* plain = kit.window.findChild<BaseNotifier*>();
    QCOMPARE(plain->label()->textFormat(), Qt::PlainText);
    QCOMPARE(plain->label()->text(), sent);
    plain->close();
    QTRY_COMPARE(kit.window.findChildren<BaseNotifier*>().size(), 0);
    BaseNotifier::toastWarning(sent, 2000);
    QLabel* coloured = kit.window.findChild<BaseNotifier*>()->label();
    QTextDocument shownAs;
    shownAs.setHtml(coloured->text());
    QCOMPARE(shownAs.toPlainText(), sent);
}

void TestMessageBoxes::aFailureOutlastsWhatFollowsIt_data()
{
    // How each toast is shown: "failure" and "warning" are the standard
    // ones, "confirmation" the standard success, "plain" a toast of
    // toast() shown by its caller (the exam type's and the gain's steps).
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("bothShow");
    QTest::newRow("an exam type's name after a failed restart shows beside it") << "failure"
                                                                                << "plain" << true;
    QTest::newRow("a confirmation after a failure shows beside it") << "failure"
                                                                    << "confirmation" << true;
    QTest::newRow("a warning after a failure shows beside it") << "failure"
                                                               << "warning" << true;
    QTest::newRow("a confirmation after a warning shows beside it") << "warning"
                                                                    << "confirmation" << true;
    QTest::newRow("a failure replaces a confirmation") << "confirmation"
                                                       << "failure" << false;
    QTest::newRow("a failure replaces a warning") << "warning"
                                                  << "failure" << false;
    QTest::newRow("a newer failure replaces the older one") << "failure"
                                                            << "failure" << false;
    QTest::newRow("a confirmation replaces a plain toast") << "plain"
                                                           << "confirmation" << false;
}

// Two toasts in a row over the shown window, the first for 5 s, the second
// for 2 s: a failure is never wiped by what follows it; it keeps its place
// and its time, and the other stands clear of it.
void TestMessageBoxes::aFailureOutlastsWhatFollowsIt()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, bothShow);
    KitFixture kit;
    kit.show();
    quellmar::sim::SimClock clock;
    const quellmar::sim::SimClock::Scope useClock(clock);
    const auto showA = [&kit](const QString& kind, const QString& text, int ms) {
        if (kind == "failure")
            BaseNotifier::toastError(text, ms);
        else if (kind == "warning")
            BaseNotifier::toastWarning(text, ms);
        else if (kind == "confirmation")
            BaseNotifier::toastSuccess(text, ms);
        else
            BaseNotifier::toast(text, &kit.window, ms)->show();
        for (BaseNotifier* toast : kit.window.findChildren<BaseNotifier*>())
            if (toast->label()->text().contains(text))
                return QPointer<BaseNotifier>(toast);
        return QPointer<BaseNotifier>();
    };
    const QPointer<BaseNotifier> one = showA(first, "Scanning could not start", 5000);
    QVERIFY(one);
    const QRect where = one->geometry();
    const QPointer<BaseNotifier> two = showA(second, "Calf", 2000);
    QVERIFY(two && two->isVisible());
    drainQueuedEvents();
    if (!bothShow) {
        QVERIFY(!one);
        return;
    }
    QVERIFY(one && one->isVisible());
    QCOMPARE(one->geometry(), where);
    QVERIFY2(!two->geometry().intersects(one->geometry()),
             qPrintable(QString("%1 over %2").arg(two->y()).arg(one->y())));
    QVERIFY(two->geometry().bottom() < one->geometry().top());
    QVERIFY(QRect(0, 0, 1024, 768).contains(two->geometry()));
    clock.advanceUs(2000 * 1000);
    QTRY_VERIFY(!two);
    QVERIFY(one && one->isVisible());
    clock.advanceUs(3000 * 1000);
    QTRY_VERIFY(!one);
}

void TestMessageBoxes::aTextWiderThanTheScreenFitsOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("whole"); // the whole text shown, in a smaller type
    const QString slightly = "Failed to write the image to the Internal Storage: Could not write "
                             "L5-38-Cow-20261228-17-35-00.jpg: Input/output error";
    const QString far = "Remote message: " + QString("0123456789abcdef").repeated(12) + " ends here";
    QTest::newRow("a little too wide, centred") << slightly << int(BaseNotifier::BottomCenter) << true;
    QTest::newRow("a little too wide, at the right") << slightly << int(BaseNotifier::TopRight) << true;
    QTest::newRow("far too wide, centred") << far << int(BaseNotifier::BottomCenter) << false;
    QTest::newRow("far too wide, at the left") << far << int(BaseNotifier::BottomLeft) << false;
}

// In the device's type (the shipped style sheet, 16 px bold): a toast wider
// than the window is set smaller, down to 13 px, and only then loses its
// middle; the start and the end are read, on one line inside the window.
void TestMessageBoxes::aTextWiderThanTheScreenFitsOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(int, orientation);
    QFETCH(bool, whole);
    KitFixture kit;
    const ShippedStyle style;
    kit.show();
    BaseNotifier* toast = BaseNotifier::toast(text, BaseNotifier::NotifierOrientation(orientation), &kit.window, 0);
    toast->setBackgroundColor(Qt::red);
    QLabel probe(text);
    probe.setStyleSheet("font-weight: bold;");
    probe.ensurePolished();
    QVERIFY2(probe.sizeHint().width() > 1024, qPrintable(QString::number(probe.sizeHint().width())));
    toast->show();
    QCoreApplication::processEvents();
    const QRect inside = orientation == BaseNotifier::TopRight ? QRect(0, 0, 1024 - 65, 768) : QRect(0, 0, 1024, 768);
    QVERIFY2(inside.contains(toast->geometry()),
             qPrintable(QString("%1 px wide at %2").arg(toast->width()).arg(toast->x())));
    QLabel* label = toast->label();
    QVERIFY(!label->wordWrap());
    QVERIFY(label->width() >= label->sizeHint().width());
    const int px = QFontInfo(label->font()).pixelSize();
    QVERIFY2(px >= BaseNotifier::c_MinFontPx && px < 16, qPrintable(QString::number(px)));
    if (whole) {
        QCOMPARE(label->text(), text);
    } else {
        QCOMPARE(px, BaseNotifier::c_MinFontPx);
        QVERIFY2(label->text().startsWith("Remote message: 0123") && label->text().endsWith("ends here") &&
                     label->text().contains(QChar(0x2026)),
                 qPrintable(label->text()));
    }
    toast->close();
}

// Every failure and warning toast of the application, in the device's
// type, over the 1024 x 768 window: one line, inside the screen, the whole
// text read. The literal texts at each call are found in the sources, so a
// new one is walked too; those made of parts are given with the longest
// values they take.
void TestMessageBoxes::everyFailureToastOfTheApplicationFits()
{
    KitFixture kit;
    const ShippedStyle style;
    kit.show();
    // A standard failure or warning, the recorder's, the probe's reasons
    // for a live image that stands still, the model host's.
    const QRegularExpression call(R"re((?:toastError|toastWarning|notifyError|notifyWarning|acquisitionFailed)\(\s*)re"
                                  R"re(QStringLiteral\("((?:[^"\\]|\\.)*)"\))re");
    const QRegularExpression reason(R"re(m_AcquisitionFailure\s*=[^;]*;)re");
    const QRegularExpression literal(R"re(QStringLiteral\("((?:[^"\\]|\\.)*)"\))re");
    QStringList texts;
    for (QDirIterator it(QStringLiteral(QUELLMAR_SOURCE_DIR "/src"), {"*.cpp"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(source); match.hasNext();)
            texts << match.next().captured(1);
        for (auto match = reason.globalMatch(source); match.hasNext();) {
            const QString assignment = match.next().captured(0);
            for (auto part = literal.globalMatch(assignment); part.hasNext();)
                texts << part.next().captured(1);
        }
    }
    QVERIFY2(texts.size() > 20, qPrintable(QString::number(texts.size())));
    const QString cow = "L5-38-Cow-20261228-17-35-00";
    texts += QStringList{
        // The probe's restarts after an exam type or a user's settings.
        "The exam type could not be applied: scanning goes on with the previous settings",
        "The user's scan settings could not be applied: scanning goes on with the previous settings",
        "The user's scan settings are in use, but idle detection could not be reset",
        "Idle mode could not be entered: scanning goes on with the previous settings",
        "Idle mode could not be left: scanning goes on at the idle frame rate",
        QString::fromUtf8("Idle detection: current settings produce too few samples \u2014 "
                          "adjust depth or line density."),
        "Remote control is off: port 49152 is taken (is quellmar running already?)",
        // A still or a clip that could not be written, on the stick's
        // deepest folder, the cause from the file system.
        "Failed to write the image to the USB: Could not replace " + cow + "-12.jpg: Read-only file system",
        "Failed to encode the image for the Internal Storage: Unsupported image format",
        "Failed to write the recording to the Internal Storage: Could not write to resource. (the recording was "
        "removed)",
        "Failed to finish the recording (the recording was removed)",
        // A probe that could not be attached, by the longest name its
        // EEPROM holds (30 bytes).
        "The probe 'L7.5-LINEAR-RECTAL-BOVINE-0001' was not attached: this scanner does not know it",
        "The probe 'L7.5-LINEAR-RECTAL-BOVINE-0001' was not attached: its script could not be written",
        "The probe 'L7.5-LINEAR-RECTAL-BOVINE-0001' was not attached: its description file is damaged",
        "The probe 'L7.5-LINEAR-RECTAL-BOVINE-0001' was not attached: the probe scripts refused it",
        // A model that would not start, a user whose data stayed.
        "Failed to activate the Kelbry model " + Quellmar::enumToString(Quellmar::KelbryModel::BinaryPregnancy),
        "Could not archive the data of Dr. Maximiliana Oosterhuizen-Vandermeer",
    };
    QStringList cut;
    for (const QString& text : qAsConst(texts)) {
        BaseNotifier::toastError(text, 0);
        QCoreApplication::processEvents();
        BaseNotifier* toast = nullptr;
        for (BaseNotifier* shown : kit.window.findChildren<BaseNotifier*>())
            if (shown->isVisible())
                toast = shown;
        QLabel* label = toast ? toast->label() : nullptr;
        if (!label || !QRect(0, 0, 1024, 768).contains(toast->geometry()) || label->text() != text ||
            text.contains('\n') || label->width() < label->sizeHint().width())
            cut << QString("\"%1\" %2 px wide at %3")
                       .arg(text)
                       .arg(toast ? toast->width() : 0)
                       .arg(toast ? toast->x() : 0);
        if (toast)
            toast->close();
        drainQueuedEvents();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

void TestMessageBoxes::progressGrowsAndStaysCentred()
{
    KitFixture kit;
    kit.show();
    QPointer<BaseProgressDialog> dialog = BaseProgressDialog::progress("Export", "Copying", 0, 100);
    dialog->show();
    QCOMPARE(dialog->progressBar()->value(), 0);
    dialog->updateProgressAndMessage(50, "Copying clip 1");
    QCOMPARE(dialog->progressBar()->value(), 50);
    const int before = dialog->width();
    dialog->updateMessage("Copying a clip with a longer name, 2 of 9");
    QVERIFY(dialog->width() > before);
    const int grown = dialog->width();
    QCOMPARE(dialog->x(), (1024 - grown) / 2);
    dialog->updateMessage("Short");
    QCOMPARE(dialog->width(), grown);
    dialog->close();
}

void TestMessageBoxes::progressCancel()
{
    KitFixture kit;
    kit.show();
    QPointer<BaseProgressDialog> fixed = BaseProgressDialog::progress("Backup", "Writing", 0, 100);
    fixed->setCancellable(false);
    QSignalSpy rejected(fixed.data(), &QDialog::rejected);
    fixed->show();
    QTest::keyClick(fixed.data(), Qt::Key_Escape);
    drainQueuedEvents();
    QVERIFY(fixed && fixed->isVisible());
    QCOMPARE(rejected.count(), 0);
    fixed->setCancellable(true);
    QTest::keyClick(fixed.data(), Qt::Key_Escape);
    QTRY_VERIFY(!fixed);
    QCOMPARE(rejected.count(), 1);
}

void TestMessageBoxes::screensaverCancelOnlyWhileRunning()
{
    KitFixture kit;
    kit.show();
    {
        QPointer<ProgressScreensaverDialog> dialog = new ProgressScreensaverDialog("Upload", "Sending", &kit.window);
        QCOMPARE(dialog->screensaverTimeout(), 30000); // no setting here
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
        QSignalSpy cancel(dialog.data(), &BaseProgressDialog::cancel);
        dialog->show();
        QMetaObject::invokeMethod(dialog, "startScreensaver");
        QVERIFY(dialog->isScreensaverActive());
        QCOMPARE(dialog->geometry(), QRect(0, 0, 1024, 768));
        QTest::keyClick(dialog.data(), Qt::Key_Left);
        QVERIFY(!dialog->isScreensaverActive());
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QCOMPARE(cancel.count(), 1);
        QTRY_VERIFY(!dialog);
        QVERIFY(!QApplication::overrideCursor());
    }
    {
        // Not cancellable: Freeze reports nothing and the box stays.
        QPointer<ProgressScreensaverDialog> dialog = new ProgressScreensaverDialog("Upload", "Sending", &kit.window);
        dialog->setCancellable(false);
        QSignalSpy cancel(dialog.data(), &BaseProgressDialog::cancel);
        dialog->show();
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        drainQueuedEvents();
        QVERIFY(dialog);
        QCOMPARE(cancel.count(), 0);
        // Finished: Freeze closes it, and the owner hears no cancel after the job.
        dialog->finished();
        QCOMPARE(dialog->messageLabel()->text(), QString("Complete. Press Freeze to Exit."));
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog);
        QCOMPARE(cancel.count(), 0);
    }
}

// Every box the application opens, with the title and the text its code
// gives it (the literal ones at each call, found in the sources, so that a
// new box is walked too), at the unit's 1024 x 768: the box fits on the
// screen, and its title and its text are shown whole, not cut off at the
// label's edge.
void TestMessageBoxes::everyBoxOfTheApplicationFits()
{
    KitFixture kit;
    kit.show();
    // A box call: the kit's makers, and the shell's power messages, which
    // show their reason as an information box's title.
    const QRegularExpression call(
        R"re((BaseMessageBox::(\w+)|StaticMessageBox::show(\w+)|restartQuellmar|->shutdown|->reboot)\(\s*)re"
        R"re(QStringLiteral\("((?:[^"\\]|\\.)*)"\)\s*,\s*(?:QStringLiteral\("((?:[^"\\]|\\.)*)"\))?)re");
    struct Box {
        QString where, maker, staticKind, title, text;
    };
    QVector<Box> boxes;
    for (QDirIterator it(QStringLiteral(QUELLMAR_SOURCE_DIR "/src"), {"*.cpp"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(source); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            const auto unescape = [](QString text) {
                return text.replace(QLatin1String("\\n"), QLatin1String("\n")).replace(QLatin1String("\\\""), "\"");
            };
            boxes.append({QFileInfo(file.fileName()).fileName(), m.captured(2), m.captured(3), unescape(m.captured(4)),
                          unescape(m.captured(5))});
        }
    }
    QVERIFY2(boxes.size() > 50, qPrintable(QString::number(boxes.size())));
    // The boxes whose titles are made or passed on, with the longest values
    // they take: the power messages (the reasons the battery, the system
    // monitor and the maintenance reboot give), a power command that
    // failed, the workflows' resets, the update's questions, a workflow's
    // set-up reporting an error under its own title.
    const QString beef = Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId::BeefWorkflow);
    const QString palvek = Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId::Palvek);
    const QString longest = beef.size() >= palvek.size() ? beef : palvek;
    const QVector<Box> made{
        {"Battery", "information", "", "Battery Low", "Shutting down."},
        {"SystemMonitor", "information", "", "Overheated", "Shutting down."},
        {"SigHandler", "information", "", "Reboot", "Rebooting into Maintenance"},
        {"SigHandler", "criticalNoExit", "", "Power Error",
         "'/usr/bin/systemctl' exited with code 1: Failed to power off system via logind: Access denied"},
        {"ResetDialog", "", "Question", "Reset " + longest,
         "This permanently deletes ALL Dudav workflow data:\nthe database (herds, cows, visits, scan results)\nand "
         "every proof-of-pregnancy image.\nThe system will restart afterwards.\nAre you sure?"},
        {"ResetDialog", "", "Critical", "Reset " + longest,
         "Failed to delete some Dudav workflow data. See the log for details.\nThe system will restart now."},
        {"UpdateFlowController", "", "Question", "Software Update",
         "Version 10.250.4096-rc12 is available.\n\nDo you want to download it now?"},
        {"BeefWorkflowDialog", "", "Critical", longest + " Session Setup", "The herd name is already taken."},
    };
    boxes += made;
    const auto whole = [](QLabel* label) {
        if (!label || label->text().isEmpty())
            return true;
        if (label->wordWrap())
            return label->height() >= label->heightForWidth(label->width()) - 1;
        return label->width() >= label->sizeHint().width();
    };
    QStringList cut;
    for (const Box& box : qAsConst(boxes)) {
        QWidget* shown = nullptr;
        if (!box.staticKind.isEmpty()) {
            const StaticMessageBox::Type type = box.staticKind == "Critical" ? StaticMessageBox::Critical
                : box.staticKind == "Warning"                                ? StaticMessageBox::Warning
                : box.staticKind == "Question"                               ? StaticMessageBox::Question
                : box.staticKind == "Success"                                ? StaticMessageBox::Success
                                                                             : StaticMessageBox::Information;
            shown = new StaticMessageBox(type, box.title, box.text, StaticMessageBox::Ok, StaticMessageBox::Ok,
                                         &kit.window);
        } else if (box.maker.endsWith("Ok") || box.maker.contains("YesNo")) {
            shown = BaseMessageBox::informationOk(box.title, box.text, &kit.window);
        } else {
            // The makers without buttons, and the power messages.
            shown = BaseMessageBox::information(box.title, box.text, &kit.window);
        }
        shown->show();
        QCoreApplication::processEvents();
        QLabel* title = nullptr;
        QLabel* text = nullptr;
        for (QLabel* label : shown->findChildren<QLabel*>()) {
            if (label->objectName() == "MessageBoxTitle")
                title = label;
            else if (label->text() == Quellmar::deviceText(box.text) && !box.text.isEmpty())
                text = label;
        }
        if (!title || !whole(title) || !whole(text) || shown->width() > 1024 || shown->height() > 768)
            cut << QString("%1 (%2%3): \"%4\" %5x%6")
                       .arg(box.where, box.maker, box.staticKind, box.title)
                       .arg(shown->width())
                       .arg(shown->height());
        shown->close();
        shown->deleteLater();
        QCoreApplication::processEvents();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

// Every dialog's title, at the unit's 1024 x 768, over the main window: the
// titles each dialog class names (its c_Title and c_Type, and a fixed width
// where it has one), those its constructor gives, and those made from
// names (the workflows' longest display name, the variant a boot
// environment may name), each in a dialog of its kind, shown whole.
void TestMessageBoxes::everyDialogTitleOfTheApplicationFits()
{
    KitFixture kit;
    kit.show();
    struct Titled {
        QString where, title, type;
        int width = 0;
    };
    QVector<Titled> dialogs;
    const QRegularExpression named(R"re(c_Title\s*=\s*"((?:[^"\\]|\\.)*)")re");
    const QRegularExpression typed(R"re(c_Type\s*=\s*BaseDialog::(\w+))re");
    const QRegularExpression wide(R"re(c_Width\s*=\s*(\d+))re");
    const QRegularExpression constructed(
        R"re((?:BaseDialog|SettingsBaseDialog)\(\s*(?:QStringLiteral|tr)\("((?:[^"\\]|\\.)*)"\)\s*,\s*BaseDialog::(\w+))re");
    for (QDirIterator it(QStringLiteral(QUELLMAR_SOURCE_DIR "/src"), {"*.h", "*.cpp"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        const QString where = QFileInfo(file.fileName()).fileName();
        if (where.endsWith(".h")) {
            // A class's title, and its kind and width before the next class
            // (or its template base's kind, named above it).
            for (auto match = named.globalMatch(source); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                int end = source.indexOf(QLatin1String("\nclass "), m.capturedEnd());
                if (end < 0)
                    end = source.size();
                const int start = source.lastIndexOf(QLatin1String("\nclass "), m.capturedStart());
                const QString block = source.mid(qMax(start, 0), end - qMax(start, 0));
                QString type = typed.match(block).captured(1);
                if (type.isEmpty())
                    type = typed.match(source).captured(1);
                if (type.isEmpty())
                    continue; // not a dialog's (a box's title, or a kind the variant picks: below)
                dialogs.append({where, m.captured(1), type, wide.match(block).captured(1).toInt()});
            }
        } else {
            for (auto match = constructed.globalMatch(source); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                dialogs.append({where, m.captured(1), m.captured(2)});
            }
        }
    }
    QVERIFY2(dialogs.size() > 40, qPrintable(QString::number(dialogs.size())));
    const QString beef = Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId::BeefWorkflow);
    const QString palvek = Quellmar::getWorkflowDisplayName(Quellmar::WorkflowId::Palvek);
    const QString longest = beef.size() >= palvek.size() ? beef : palvek;
    dialogs += QVector<Titled>{
        {"WelcomeDialog", "Welcome DUNLITH QYR UNKNOWN", "FullScreen"},
        {"BeefWorkflowReviewDialog", longest + " Review", "FullScreen"},
        {"BeefWorkflowDialog", longest + " Session Setup", "Centered"},
        {"PalvekDialog", longest + " Setup", "Centered"},
        {"BeefWorkflowDialogs", "Current Cow", "Centered"},
        {"BeefWorkflowDialogs", "Cow Note", "Centered"},
        // The help's kind is the variant's: the Lite's goggles, the Pro's
        // content area.
        {"HelpDialog", "Help Menu", "FullScreen"},
        {"HelpDialog", "Help Menu", "ContentArea"},
    };
    const QHash<QString, BaseDialog::DialogType> kinds{{"FullScreen", BaseDialog::FullScreen},
                                                       {"ContentArea", BaseDialog::ContentArea},
                                                       {"ButtonBarArea", BaseDialog::ButtonBarArea},
                                                       {"BottomLeft", BaseDialog::BottomLeft},
                                                       {"CenteredOnTop", BaseDialog::CenteredOnTop},
                                                       {"TopRight", BaseDialog::TopRight},
                                                       {"Centered", BaseDialog::Centered}};
    QStringList cut;
    for (const Titled& titled : qAsConst(dialogs)) {
        // An embedded page has no title of its own.
        if (!kinds.contains(titled.type))
            continue;
        const BaseDialog::DialogType type = kinds.value(titled.type);
        QPointer<BaseDialog> dialog = new BaseDialog(titled.title, type, &kit.window);
        if (titled.width > 0)
            dialog->setFixedWidth(titled.width);
        dialog->adjustSize();
        dialog->show();
        QCoreApplication::processEvents();
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("DialogTitle"));
        const QRect shown = dialog->geometry();
        if (!title || title->width() < title->sizeHint().width() || shown.width() > 1024 || shown.height() > 768)
            cut << QString("%1 (%2): \"%3\" %4 of %5")
                       .arg(titled.where, titled.type, titled.title)
                       .arg(title ? title->width() : 0)
                       .arg(title ? title->sizeHint().width() : 0);
        delete dialog;
        QCoreApplication::processEvents();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

// What the unit's callers put in its boxes and dialogs names tags, devices,
// files and peers: in each the outside text is drawn as its characters, on
// a few lines. A box of the unit's own markup keeps it around the outside
// part its caller escaped.
void TestMessageBoxes::outsideTextIsShownAsText_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("markup");
    for (const QString& markup : OutsideText::c_Markups)
        for (const char* widget : {"static box's text", "static box's title", "static box of own markup",
                                   "open box of own markup", "typed box's text", "typed box's title", "dialog's title",
                                   "error dialog's text", "progress dialog's title", "progress dialog's message"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(widget, markup))) << QString(widget) << markup;
}

void TestMessageBoxes::outsideTextIsShownAsText()
{
    QFETCH(QString, widget);
    QFETCH(QString, markup);
    KitFixture kit;
    kit.show();
    QPointer<QWidget> shown;
    const QString own = QStringLiteral("<p>Pair &quot;%1&quot;?</p><p>Code: <b>%2</b></p>");
    if (widget == "static box's text")
        shown = new StaticMessageBox(StaticMessageBox::Critical, "Restore Failed!", markup, StaticMessageBox::Ok,
                                     StaticMessageBox::NoButton, &kit.window);
    else if (widget == "static box's title")
        shown = new StaticMessageBox(StaticMessageBox::Information, markup, "Paired.", StaticMessageBox::Ok,
                                     StaticMessageBox::NoButton, &kit.window);
    else if (widget == "static box of own markup")
        shown = new StaticMessageBox(StaticMessageBox::Question, "Pair", own.arg(markup.toHtmlEscaped(), "042042"),
                                     StaticMessageBox::Yes, StaticMessageBox::NoButton, &kit.window,
                                     StaticMessageBox::OwnMarkup);
    else if (widget == "open box of own markup")
        shown = StaticMessageBox::openMessageBox(StaticMessageBox::Question, "Pair",
                                                 own.arg(markup.toHtmlEscaped(), "042042"), StaticMessageBox::Yes,
                                                 StaticMessageBox::NoButton, &kit.window, StaticMessageBox::OwnMarkup);
    else if (widget == "typed box's text")
        shown = BaseMessageBox::warningOk("Stick", markup, &kit.window);
    else if (widget == "typed box's title")
        shown = BaseMessageBox::informationOk(markup, "Copied.", &kit.window);
    else if (widget == "dialog's title")
        shown = new BaseDialog(markup, BaseDialog::Centered, &kit.window);
    else if (widget == "error dialog's text") {
        auto* dialog = new BaseDialog("Export", BaseDialog::Centered, &kit.window);
        QVERIFY(dialog->makeErrorDialog(true, markup));
        shown = dialog;
    } else if (widget == "progress dialog's title")
        shown = new BaseProgressDialog(markup, "Copying", &kit.window);
    else
        shown = new BaseProgressDialog("Copy", markup, &kit.window);
    if (widget != "open box of own markup")
        shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCOMPARE(OutsideText::misread(shown, markup), QString());
    delete shown.data();
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
