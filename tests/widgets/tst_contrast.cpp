// Readable at arm's length in the sun: every text of the kit, drawn by the
// real widgets under the shipped style sheet, stands out from what is
// behind it by the contrast ratio of WCAG 2 (4.5 for text, 3 for a
// disabled control, which must still be legible but look unlike an
// enabled one). The colours are measured on the drawn pixels: the most
// common one is the background, the one farthest from it in luminance the
// text.
#include "Contrast.h"
#include "KitFixture.h"

#include "dialogs/BaseDialog.h"
#include "dialogs/BaseMessageBox.h"
#include "dialogs/BaseProgressDialog.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseKeyboard.h"
#include "input/Notices.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/KitResources.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

using namespace contrast;

// What a row hands back: the window it built and the part of it to look at.
// The area is asked for once the window is laid out.
struct Shot {
    // The window that is grabbed: the dialog around the page, or a box or keyboard the row opened
    // itself.
    QWidget* window = nullptr;
    // In the coordinates of window, because grab() reads the rectangle that way.
    std::function<QRect()> area;
    // Takes away the text and nothing else, so that a second picture of the same area shows the
    // bare background for measureText() to compare with.
    std::function<void()> takeTextAway;
};

using Builder = std::function<Shot(QWidget& page)>;

} // namespace

// Lets QtTest keep a std::function in a data column and fetch it again. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Builder)

class TestContrast : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest finds this by its _data suffix: it fills the table, and textStandsOut() then runs
    // once per row. It is not run as a test of its own.
    void textStandsOut_data();
    void textStandsOut();
    void disabledButtonLooksDisabled();
    void focusedKeyIsFilled();
};

// Runs before the other slots and sets the sheet on the application, so every widget built later
// wears it. If a check fails here, QtTest runs none of the tests, which would only measure
// unstyled widgets.
void TestContrast::initTestCase()
{
    initKitResources();
    QFile sheet(QStringLiteral(":/qss/base_style.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

// Each row holds a function that builds its widget and the lowest ratio allowed. Nothing is built
// here: the function runs later in textStandsOut(), when the page it gets is already inside a
// shown dialog. The lambdas copy what they capture, since the locals of this method are gone by
// then.
void TestContrast::textStandsOut_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<double>("minimum");
    // The part of its window a widget covers.
    const auto inPage = [](QWidget* widget, std::function<void()> takeTextAway) {
        // window() is asked while the row is built, so the page must be in its dialog by then; the
        // position is worked out only when area() is called, after the layout has settled.
        return Shot{widget->window(),
                    [widget] { return QRect(widget->mapTo(widget->window(), QPoint()), widget->size()); },
                    std::move(takeTextAway)};
    };
    QTest::newRow("a label on a page") << Builder([=](QWidget& page) {
        auto* label = new QLabel(QStringLiteral("Clinic Name"), &page);
        page.layout()->addWidget(label);
        return inPage(label, [label] { label->setText(QString()); });
    }) << 4.5;
    QTest::newRow("a line edit") << Builder([=](QWidget& page) {
        auto* edit = new QLineEdit(QStringLiteral("Bella"), &page);
        page.layout()->addWidget(edit);
        return inPage(edit, [edit] { edit->clear(); });
    }) << 4.5;
    QTest::newRow("a drop-down list") << Builder([=](QWidget& page) {
        auto* box = new BaseComboBox(QStringLiteral("Species"), {QStringLiteral("Bovine")}, &page);
        page.layout()->addWidget(box);
        // Blanks the entry instead of removing it, so the box still has a current item and is
        // drawn in the same way.
        return inPage(box, [box] { box->setItemText(0, QString()); });
    }) << 4.5;
    QTest::newRow("a push button") << Builder([=](QWidget& page) {
        auto* button = new BasePushButton(QStringLiteral("Apply"), &page);
        page.layout()->addWidget(button);
        return inPage(button, [button] { button->setText(QString()); });
    }) << 4.5;
    QTest::newRow("the focused push button") << Builder([=](QWidget& page) {
        // A neighbour ahead of the measured button, so that the focus is on the second one because
        // of setFocus() and not because it is the only choice.
        page.layout()->addWidget(new BasePushButton(QStringLiteral("Skip"), &page));
        auto* button = new BasePushButton(QStringLiteral("Start Tutorial"), &page);
        page.layout()->addWidget(button);
        button->setFocus();
        return inPage(button, [button] { button->setText(QString()); });
    }) << 4.5;
    QTest::newRow("a disabled push button, still legible") << Builder([=](QWidget& page) {
        auto* button = new BasePushButton(QStringLiteral("Connect"), &page);
        button->setEnabled(false);
        page.layout()->addWidget(button);
        return inPage(button, [button] { button->setText(QString()); });
    }) << 3.0;
    QTest::newRow("the focused check box") << Builder([=](QWidget& page) {
        page.layout()->addWidget(new QLineEdit(&page));
        auto* box = new QCheckBox(QStringLiteral("I have read and agree"), &page);
        page.layout()->addWidget(box);
        box->setFocus();
        return inPage(box, [box] { box->setText(QString()); });
    }) << 4.5;
    QTest::newRow("a group's title") << Builder([=](QWidget& page) {
        auto* group = new QGroupBox(QStringLiteral("Herd"), &page);
        // The group has no content to give it height, so this makes room for its title.
        group->setMinimumHeight(40);
        page.layout()->addWidget(group);
        return inPage(group, [group] { group->setTitle(QString()); });
    }) << 4.5;
    QTest::newRow("a progress bar's text") << Builder([=](QWidget& page) {
        auto* bar = new QProgressBar(&page);
        // A new progress bar is in its reset state and shows no text. The value 0 makes it draw
        // "0%", with no filled part behind the text.
        bar->setValue(0);
        page.layout()->addWidget(bar);
        return inPage(bar, [bar] { bar->setTextVisible(false); });
    }) << 4.5;
    QTest::newRow("a table's header") << Builder([=](QWidget& page) {
        auto* table = new QTableWidget(1, 1, &page);
        table->setHorizontalHeaderLabels({QStringLiteral("Patient")});
        page.layout()->addWidget(table);
        // Only the header is pictured, but its text belongs to the table and is cleared there.
        return inPage(table->horizontalHeader(), [table] { table->setHorizontalHeaderLabels({QString()}); });
    }) << 4.5;
    QTest::newRow("the marked row of a list") << Builder([=](QWidget& page) {
        auto* list = new BaseListWidget(&page);
        list->addItems({QStringLiteral("Barn"), QStringLiteral("Office")});
        list->setCurrentRow(0);
        page.layout()->addWidget(list);
        return Shot{list->window(),
                    [list] {
                        QRect row = list->visualItemRect(list->item(0));
                        // visualItemRect() answers in the viewport's coordinates, while the grab
                        // needs the window's. Moving the top left corner keeps the row's size.
                        row.moveTopLeft(list->viewport()->mapTo(list->window(), row.topLeft()));
                        return row;
                    },
                    [list] { list->item(0)->setText(QString()); }};
    }) << 4.5;
    QTest::newRow("the welcome notice") << Builder([=](QWidget& page) {
        auto* notice = new PrivacyNotice(&page);
        page.layout()->addWidget(notice);
        QTextEdit* text = notice->getNoticeEdit();
        // The text without pictures: its first paragraph.
        text->setHtml(
            QStringLiteral("<html><body><p>This notice explains what happens to the images.</p></body></html>"));
        // Pictures the viewport rather than the whole editor, which leaves the frame out of the
        // measured colours.
        return inPage(text->viewport(), [text] { text->setHtml(QString()); });
    }) << 4.5;
    QTest::newRow("a message box's text") << Builder([=](QWidget& page) {
        // The box is a window of its own although page is its parent, so inPage() picks the box as
        // the window to grab, not the dialog around the page.
        auto* box = new StaticMessageBox(StaticMessageBox::Question, QStringLiteral("Delete Files"),
                                         QStringLiteral("Are you sure you want to delete the following file?"),
                                         StaticMessageBox::Yes | StaticMessageBox::No, StaticMessageBox::No, &page);
        box->show();
        auto* text = box->findChild<QLabel*>(QStringLiteral("MessageBoxText"));
        return inPage(text, [text] { text->setText(QString()); });
    }) << 4.5;
    // The titles keep the kit's orange bar; their text is what must read on it.
    const auto titleOf = [=](QWidget* box, QLabel* title) {
        box->show();
        return inPage(title, [title] { title->setText(QString()); });
    };
    QTest::newRow("a dialog's title") << Builder([=](QWidget& page) {
        // This title belongs to the dialog around the page, so the row adds nothing and looks for
        // the label from the window down.
        auto* title = page.window()->findChild<QLabel*>(QStringLiteral("DialogTitle"));
        return inPage(title, [title] { title->setText(QString()); });
    }) << 4.5;
    QTest::newRow("a message box's title") << Builder([=](QWidget& page) {
        auto* box = new StaticMessageBox(StaticMessageBox::Question, QStringLiteral("Delete Files"),
                                         QStringLiteral("Are you sure you want to delete the following file?"),
                                         StaticMessageBox::Yes | StaticMessageBox::No, StaticMessageBox::No, &page);
        return titleOf(box, box->findChild<QLabel*>(QStringLiteral("MessageBoxTitle")));
    }) << 4.5;
    QTest::newRow("the kit's message box's title") << Builder([=](QWidget& page) {
        auto* box = new BaseMessageBox(BaseMessageBox::WARNING, QStringLiteral("USB Drive"),
                                       QStringLiteral("No upgrade archive was found on the USB drive."), &page);
        return titleOf(box, box->findChild<QLabel*>(QStringLiteral("MessageBoxTitle")));
    }) << 4.5;
    QTest::newRow("a progress dialog's title") << Builder([=](QWidget& page) {
        auto* box =
            new BaseProgressDialog(QStringLiteral("Transferring"), QStringLiteral("Copying files"), 0, 10, &page);
        QLabel* title = nullptr;
        // The label is found by its text, so the string here and the title given to the
        // constructor must stay the same: inPage() needs a label to work with.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text() == QLatin1String("Transferring"))
                title = label;
        return titleOf(box, title);
    }) << 4.5;
    QTest::newRow("the on-screen keyboard's focused key") << Builder([=](QWidget& page) {
        auto* keyboard = new FullKeyboard(&page);
        keyboard->show();
        QAbstractButton* key = keyboard->keyButton(Qt::Key_Q);
        key->setFocus();
        return Shot{keyboard, [key] { return QRect(key->mapTo(key->window(), QPoint()), key->size()); },
                    [key] { key->setText(QString()); }};
    }) << 4.5;
}

// Runs one row: it builds the widget in a shown dialog, pictures its area, has the text taken away
// and pictures the same area again. The two pictures give the colours and the ratio that is
// checked.
void TestContrast::textStandsOut()
{
    QFETCH(Builder, build);
    QFETCH(double, minimum);
    // The rows of a page of the kit, as every settings page and dialog has.
    KitFixture kit;
    // Declared after kit, so it is destroyed before the window that is its parent, taking the
    // row's widgets with it.
    BaseDialog dialog(QStringLiteral("Page"), BaseDialog::Centered, &kit.window);
    auto* page = new QWidget;
    page->setLayout(new QVBoxLayout);
    page->setMinimumSize(560, 420);
    auto* content = new QVBoxLayout;
    content->addWidget(page);
    dialog.addToContentLayout(content);
    kit.show();
    dialog.show();
    // The dialog is made active before the row is built, because a widget draws its focus look
    // only in the active window.
    QApplication::setActiveWindow(&dialog);
    const Shot shot = build(*page);
    shot.window->show();
    // Works out the pending layout at once instead of waiting for its event. The second
    // processEvents() below picks up work that the first one queued.
    if (shot.window->layout())
        shot.window->layout()->activate();
    QApplication::processEvents();
    QApplication::processEvents();
    // Asked once and used for both pictures, so they cover the same pixels even if the widget
    // shrinks without its text.
    const QRect area = shot.area();
    QVERIFY(!area.isEmpty());
    const QImage image = shot.window->grab(area).toImage();
    QVERIFY(!image.isNull());
    shot.takeTextAway();
    QApplication::processEvents();
    const QImage blank = shot.window->grab(area).toImage();
    const Measured m = measureText(image, blank);
    // With the variable set, passing rows leave their picture and ratio too. Spaces in the row's
    // name become underscores: "a line edit" is saved as /tmp/contrast-a_line_edit.png.
    if (qEnvironmentVariableIsSet("CONTRAST_REPORT")) {
        image.save(QStringLiteral("/tmp/contrast-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
        qInfo("%s on %s: %.2f", qPrintable(m.text.name()), qPrintable(m.background.name()), m.contrast);
    }
    // Checked ahead of the ratio, so a widget that drew nothing is reported as such and not as
    // poor contrast.
    QVERIFY2(m.text.isValid(), "no text drawn");
    // The unrounded ratio is compared, while the message shows two decimals: 4.496 against 4.5
    // fails and reads "4.50 (at least 4.5)".
    QVERIFY2(m.contrast >= minimum,
             qPrintable(QStringLiteral("%1 on %2: %3 (at least %4)")
                            .arg(m.text.name(), m.background.name())
                            .arg(m.contrast, 0, 'f', 2)
                            .arg(minimum)));
}

void TestContrast::disabledButtonLooksDisabled()
{
    // A refused button must not look like one that works: its face or its
    // text differs from the enabled button's.
    KitFixture kit;
    BaseDialog dialog(QStringLiteral("Page"), BaseDialog::Centered, &kit.window);
    auto* layout = new QVBoxLayout;
    // Both buttons carry the same text, so a difference in colour comes from the enabled state
    // alone.
    auto* enabled = new BasePushButton(QStringLiteral("Connect"));
    auto* disabled = new BasePushButton(QStringLiteral("Connect"));
    disabled->setEnabled(false);
    layout->addWidget(enabled);
    layout->addWidget(disabled);
    dialog.addToContentLayout(layout);
    kit.show();
    dialog.show();
    QApplication::processEvents();
    const auto shot = [&dialog](QWidget* w) {
        return measure(dialog.grab(QRect(w->mapTo(&dialog, QPoint()), w->size())).toImage());
    };
    const Measured on = shot(enabled);
    const Measured off = shot(disabled);
    // One difference is enough: equal texts on faces 1.35 apart pass, while texts 1.4 and faces
    // 1.2 apart fail. The limits are lower than those for reading, since the two only have to be
    // told apart.
    QVERIFY2(ratio(on.text, off.text) >= 1.5 || ratio(on.background, off.background) >= 1.3,
             qPrintable(QStringLiteral("enabled %1 on %2, disabled %3 on %4")
                            .arg(on.text.name(), on.background.name(), off.text.name(), off.background.name())));
}

void TestContrast::focusedKeyIsFilled()
{
    // A gloved user at arm's length finds the key the arrows have reached by
    // its face: the focused key is filled, not only outlined, and its face
    // stands out from the other keys' by 3:1, as a focus mark must.
    KitFixture kit;
    FullKeyboard keyboard(&kit.window);
    kit.show();
    keyboard.show();
    QApplication::setActiveWindow(&keyboard);
    QAbstractButton* focused = keyboard.keyButton(Qt::Key_Q);
    // An ordinary letter key like the focused one, so the focus is what should set their faces
    // apart.
    QAbstractButton* other = keyboard.keyButton(Qt::Key_W);
    focused->setFocus();
    QApplication::processEvents();
    // Without the focus both keys would look alike, and the ratio below would blame the style
    // sheet for it.
    QVERIFY(focused->hasFocus());
    const auto face = [&keyboard](QWidget* key) {
        // Only the background, the key's most common colour, is kept. A key that is merely
        // outlined has the same face as its neighbour, a ratio of 1, and fails.
        return measure(keyboard.grab(QRect(key->mapTo(&keyboard, QPoint()), key->size())).toImage()).background;
    };
    const QColor on = face(focused);
    const QColor off = face(other);
    QVERIFY2(ratio(on, off) >= 3.0,
             qPrintable(QStringLiteral("focused key %1, other key %2: %3")
                            .arg(on.name(), off.name())
                            .arg(ratio(on, off), 0, 'f', 2)));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
