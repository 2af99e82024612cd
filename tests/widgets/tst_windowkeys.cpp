// The drop-down lists of the kit as the operator sees them: the popup list
// in the kit's colours, whatever style sheet the page under it sets, with
// the current item marked and the highlight following the keypad. Runs
// offscreen (the popup drawn by itself) and under Xvfb, where the keys go
// through the window system (xdotool) and the picture is the screen's.
#include "KitFixture.h"
#include "WindowKeys.h"

#include "dialogs/StaticMessageBox.h"
#include "input/BaseComboBox.h"
#include "widgets/KitResources.h"

#include <QAbstractItemView>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {

using windowkeys::onXcb;
using windowkeys::press;

// What the operator sees of the popup: the screen under it on Xvfb, the
// popup drawn by itself offscreen.
QImage picture(QWidget* popup)
{
    if (onXcb()) {
        // Painted now and flushed to the server, which takes our requests in
        // order: the grab that follows sees the picture.
        if (!QTest::qWaitForWindowExposed(popup))
            return QImage();
        popup->repaint();
        const QRect r = popup->geometry();
        return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    }
    return popup->grab().toImage();
}

// The share of a rectangle's pixels that are within a small distance of a
// colour.
double share(const QImage& image, const QRect& rect, QColor colour)
{
    int hits = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 24)
                ++hits;
        }
    return all ? double(hits) / all : 0;
}

// Pixels of a row that stand out from its background: the item's text.
int textPixels(const QImage& image, const QRect& rect, QColor background)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.lightness() - background.lightness()) > 100)
                ++n;
        }
    return n;
}

const QColor c_ListBackground(0x2b, 0x2b, 0x2b);
const QColor c_Marked(0xff, 0x73, 0x2d);

} // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void popupInKitColoursWithCurrentMarked_data();
    void popupInKitColoursWithCurrentMarked();
    void questionOpensOnItsDefaultAnswer_data();
    void questionOpensOnItsDefaultAnswer();
};

void TestWindowKeys::initTestCase()
{
    initKitResources();
    QFile sheet(QStringLiteral(":/qss/base_style.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    if (!windowkeys::available())
        QSKIP("xdotool is not installed");
}

void TestWindowKeys::popupInKitColoursWithCurrentMarked_data()
{
    // The style sheets the pages under a list set: the Wi-Fi station panel
    // and the test-mode page make everything below them transparent.
    QTest::addColumn<QString>("pageSheet");
    QTest::newRow("a page with no sheet of its own") << QString();
    QTest::newRow("a transparent page, as the Wi-Fi panel") << QStringLiteral("background-color: transparent");
    QTest::newRow("a transparent page without borders, as the test-mode page")
        << QStringLiteral("border:none; background-color: transparent;");
    QTest::newRow("a page that turns every widget transparent with dark text")
        << QStringLiteral("QWidget { background: transparent; color: black; }");
}

void TestWindowKeys::popupInKitColoursWithCurrentMarked()
{
    QFETCH(QString, pageSheet);
    Watchdog watchdog;
    KitFixture kit;
    auto* page = new QWidget(&kit.window);
    page->setGeometry(100, 100, 500, 300);
    page->setStyleSheet(pageSheet);
    auto* layout = new QVBoxLayout(page);
    auto* before = new BaseComboBox(QStringLiteral("Mode"), {QStringLiteral("Off")}, page);
    auto* box =
        new BaseComboBox(QStringLiteral("Network"),
                         {QStringLiteral("Barn"), QStringLiteral("Milking parlour"), QStringLiteral("Office")}, page);
    layout->addWidget(before);
    layout->addWidget(box);
    layout->addStretch();
    box->setCurrentIndex(1);
    kit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    press(Qt::Key_Return);
    QTRY_VERIFY(box->view()->isVisible());
    QWidget* popup = box->view()->window();
    QVERIFY(popup != &kit.window);
    QVERIFY(QTest::qWaitForWindowExposed(popup));

    const auto checkMarked = [&](int marked) {
        const QImage image = picture(popup);
        QVERIFY(!image.isNull());
        for (int row = 0; row < box->count(); ++row) {
            QRect rect = box->view()->visualRect(box->model()->index(row, 0));
            rect.moveTopLeft(box->view()->viewport()->mapTo(popup, rect.topLeft()));
            const QColor background = row == marked ? c_Marked : c_ListBackground;
            const QString where =
                QStringLiteral("row %1 (%2) of the popup, %3 marked").arg(row).arg(box->itemText(row)).arg(marked);
            QVERIFY2(share(image, rect, background) > 0.6,
                     qPrintable(where + QStringLiteral(": background is not ") + background.name()));
            // The item's text stands out from its row (white on the list,
            // black on the mark).
            QVERIFY2(textPixels(image, rect, background) > 20, qPrintable(where + QStringLiteral(": no text")));
        }
    };
    checkMarked(1);
    if (QTest::currentTestFailed())
        return;
    press(Qt::Key_Down);
    QTRY_COMPARE(box->view()->currentIndex().row(), 2);
    checkMarked(2);
    if (QTest::currentTestFailed())
        return;
    press(Qt::Key_Return);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(box->currentText(), QStringLiteral("Office"));
    // The keys stay with the list's window, not the root.
    QTRY_VERIFY(box->hasFocus());
}

void TestWindowKeys::questionOpensOnItsDefaultAnswer_data()
{
    using B = StaticMessageBox;
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("focused");
    QTest::newRow("a delete question opens on No") << int(B::Yes | B::No) << int(B::No) << "No";
    QTest::newRow("Ok or Cancel opens on Cancel") << int(B::Ok | B::Cancel) << int(B::Cancel) << "Cancel";
    QTest::newRow("an overwrite question opens on Cancel")
        << int(B::Yes | B::YesToAll | B::No | B::NoToAll | B::Cancel) << int(B::Cancel) << "Cancel";
    QTest::newRow("a question without a default opens on its first answer")
        << int(B::Yes | B::No) << int(B::NoButton) << "Yes";
}

void TestWindowKeys::questionOpensOnItsDefaultAnswer()
{
    // One Select on a question that opened answers the focused button: the
    // default one, so that a slipped glove keeps the data.
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(QString, focused);
    Watchdog watchdog;
    KitFixture kit;
    kit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit.window));
    QString seen;
    KitFixture::later(100, [&] {
        QWidget* box = nullptr;
        if (!onXcb()) // no window manager offscreen to activate the box
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<StaticMessageBox*>(w) && w->isVisible())
                    QApplication::setActiveWindow(w);
        (void)QTest::qWaitFor([&] {
            box = QApplication::activeWindow();
            return box && qobject_cast<StaticMessageBox*>(box) && box->focusWidget();
        });
        QVERIFY2(qobject_cast<StaticMessageBox*>(box), "the question is not the active window");
        seen = qobject_cast<QPushButton*>(box->focusWidget()) ? qobject_cast<QPushButton*>(box->focusWidget())->text()
                                                              : QString();
        press(Qt::Key_Return);
    });
    const int answer = StaticMessageBox::showQuestion(
        QStringLiteral("Delete Files"), QStringLiteral("Are you sure you want to delete the following file?\nA.mp4"),
        &kit.window, StaticMessageBox::Buttons(buttons), StaticMessageBox::Button(defaultButton));
    QCOMPARE(seen, focused);
    QCOMPARE(StaticMessageBox::buttonText(QMetaEnum::fromType<StaticMessageBox::Button>().valueToKey(answer)), focused);
}

QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
