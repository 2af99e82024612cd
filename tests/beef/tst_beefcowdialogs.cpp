// The beef session's cow dialogs on a real store, worked with the keypad's
// keys where the operator would: the New Cow dialog's rows, first focus and
// keyboard by identification mode, the lookups that fill the other tag
// while typing and from the tag reader, and what OK makes of an entry; the
// Current Cow dialog's rows, regrouping buttons and the question about a tag
// already used in the visit; the confirmation's age rule and note, and the
// actions of both modal dialogs, which no dismissing key ends.
#include "BeefTestSupport.h"
#include "BoxAnswerer.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "WaitMarks.h"

#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowDialogs.h"
#include "catalogues/BluetoothSettingsFactory.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "input/SettingsEditors.h"
#include "platform/DevicePaths.h"
#include "settings/Settings.h"
#include "widgets/KeypadButtons.h"

#include <QApplication>
#include <QFormLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace BeefWorkflowTypes;
using IdMode = SessionConfig::IdMode;
using TagEntry = SessionConfig::TagEntry;

Q_DECLARE_METATYPE(IdMode)
Q_DECLARE_METATYPE(TagEntry)

namespace {

// What a form shows, row by row: "caption=value", a field's text in
// brackets, a row of buttons as their texts joined by "|". Hidden rows
// are left out.
QStringList formRows(const QFormLayout* form, const QWidget* dialog)
{
    auto text = [dialog](QLayoutItem* item) -> QString {
        if (!item)
            return QString();
        if (QWidget* w = item->widget()) {
            if (!w->isVisibleTo(dialog))
                return QStringLiteral("<hidden>");
            if (auto* label = qobject_cast<QLabel*>(w))
                return label->text();
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                return "[" + edit->text() + "]";
            return QString();
        }
        QStringList buttons;
        if (QLayout* layout = item->layout())
            for (int i = 0; i < layout->count(); ++i)
                if (auto* button = qobject_cast<QPushButton*>(layout->itemAt(i)->widget()))
                    buttons << button->text();
        return buttons.join('|');
    };
    QStringList rows;
    for (int r = 0; r < form->rowCount(); ++r) {
        const QString field =
            text(form->itemAt(r, QFormLayout::FieldRole) ? form->itemAt(r, QFormLayout::FieldRole)
                                                         : form->itemAt(r, QFormLayout::SpanningRole));
        if (field == QLatin1String("<hidden>"))
            continue;
        const QString caption = text(form->itemAt(r, QFormLayout::LabelRole));
        rows << (caption.isEmpty() ? field : caption + "=" + field);
    }
    return rows;
}

QStringList dialogRows(const QWidget* dialog)
{
    const QList<QFormLayout*> forms = dialog->findChildren<QFormLayout*>();
    return forms.isEmpty() ? QStringList() : formRows(forms.first(), dialog);
}

BasePushButton* button(const QWidget* dialog, const QString& text)
{
    for (BasePushButton* b : dialog->findChildren<BasePushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->text() == text)
            return b;
    return nullptr;
}

// The test window takes the focus back when a keyboard or message box,
// windows of their own, went away without handing it back.
void activate(QWidget* widget)
{
    if (widget->window()->isActiveWindow())
        return;
    widget->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(widget->window()))
        qWarning("the test window did not become active");
}

// The operator moves to the widget and presses Select on it.
void press(QWidget* widget)
{
    activate(widget);
    widget->setFocus(Qt::TabFocusReason);
    QTest::keyClick(widget, Qt::Key_Return);
}

// Runs answer on the first visible dialog of type D below scope within
// 10 s (a nested modal loop runs meanwhile); this is the watchdog of the
// modal note editor.
template <class D>
void whenShown(QObject* scope, std::function<void(D*)> answer)
{
    auto* timer = new QTimer(scope);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, scope, answer, tries] {
        for (D* dialog : scope->findChildren<D*>())
            if (dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(dialog);
                return;
            }
        if (++*tries > 1000) {
            // Never shown as expected: whatever blocks is closed, and the
            // case fails on its own checks instead of hanging.
            timer->stop();
            timer->deleteLater();
            for (D* dialog : scope->findChildren<D*>())
                dialog->close();
        }
    });
    timer->start(10);
}

struct Fixture {
    TestRoot root;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<BeefWorkflowDb> db;
    Herd herd;
    QWidget window;
    BoxAnswerer boxes;

    Fixture()
        : settings(std::make_unique<Settings>(Settings::Environment()))
    {
        Settings::setInstance(settings.get());
        // The shipped catalogue of "BluetoothTag", by its own factory; with
        // no window here, the icon's settings stay unregistered.
        settings->loadSettings(Quellmar::cataloguePath(BluetoothSettingsFactory::SettingsFile),
                               std::make_unique<BluetoothSettingsFactory>(nullptr));
        db = std::make_unique<BeefWorkflowDb>(Quellmar::rootPath(quellmar::c_BeefDatabase));
        herd.make(*db, "Hill");
        window.resize(1024, 768);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the test window did not become active");
    }
    ~Fixture() { Settings::setInstance(nullptr); }

    bool setTag(const QString& tag) { return settings->set("BluetoothTag", QVariant(tag)) == Settings::SUCCESS; }
    QString tag() const { return settings->getSetting("BluetoothTag")->toString(); }
    // A cow of another herd carrying the same tags: lookups stay in the herd.
    void strangerWith(const QString& vid, const QString& eid)
    {
        Cow other;
        other.dangleTag = vid;
        other.eid = eid;
        other.RanchId = QUuid::createUuid();
        db->addCow(other);
    }
    QPointer<BeefWorkflowNewCowDialog> newCow(IdMode mode, const Cow& given = Cow(), TagEntry entry = TagEntry::Usb,
                                              int number = 7, BeefWorkflowDb* store = nullptr)
    {
        QPointer<BeefWorkflowNewCowDialog> dialog = new BeefWorkflowNewCowDialog(
            herd.ranch.id, given, mode, entry, store ? store : db.get(), "  calm  ", number, &window);
        dialog->show();
        return dialog;
    }
};

// Typed on a USB keyboard straight into the field, over its text.
void typeInto(QLineEdit* field, const QString& text)
{
    activate(field);
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

class TestBeefCowDialogs : public QObject {
    Q_OBJECT

private slots:
    void identifierRows_data();
    void identifierRows();

    void newCowRowsAndFocus_data();
    void newCowRowsAndFocus();
    void newCowVidKeyboardOpensOnceAndCommits();
    void newCowFillsTheOtherTag();
    void newCowReaderTag();
    void newCowOk_data();
    void newCowOk();
    void newCowKeypadEnterAndEnd();

    void currentCowRows_data();
    void currentCowRows();
    void currentCowGroups();
    void currentCowTagAlreadyUsed();
    void currentCowReaderTagAndDismiss();

    void confirmAgeRule_data();
    void confirmAgeRule();
    void confirmRowsAndNote();
    void actionsAndKeys_data();
    void actionsAndKeys();
    void mismatchRows();
};

void TestBeefCowDialogs::identifierRows_data()
{
    QTest::addColumn<QString>("vid");
    QTest::addColumn<QString>("eid");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("all three") << "12"
                               << "982000000000012" << 4 << QStringList{"Cow #:=4", "VID:=12", "EID:=982000000000012"};
    QTest::newRow("no number") << "12"
                               << "" << 0 << QStringList{"VID:=12"};
    QTest::newRow("negative number, blank vid") << "   "
                                                << "X1" << -3 << QStringList{"EID:=X1"};
    QTest::newRow("blanks kept around a tag") << " 12 "
                                              << "" << 1 << QStringList{"Cow #:=1", "VID:= 12 "};
    QTest::newRow("nothing") << ""
                             << "" << 0 << QStringList();
}

void TestBeefCowDialogs::identifierRows()
{
    QFETCH(QString, vid);
    QFETCH(QString, eid);
    QFETCH(int, number);
    QFETCH(QStringList, rows);
    Cow cow;
    cow.dangleTag = vid;
    cow.eid = eid;
    QWidget holder;
    auto* form = new BeefCowFormLayout;
    form->addIdentifierRows(cow, number);
    holder.setLayout(form);
    QCOMPARE(formRows(form, &holder), rows);
    // The labels are the holder's once the layout is installed.
    for (QLabel* label : holder.findChildren<QLabel*>())
        QCOMPARE(label->parentWidget(), &holder);
}

void TestBeefCowDialogs::newCowRowsAndFocus_data()
{
    QTest::addColumn<IdMode>("mode");
    QTest::addColumn<QString>("vid"); // the given cow's
    QTest::addColumn<QString>("eid");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("focus"); // "VID", "EID" or "OK"
    const QString buttons = "OK|Cancel|End Session";
    QTest::newRow("VID, no cow") << IdMode::VID << ""
                                 << "" << QStringList{"Cow #=7", "VID=[]", buttons} << "VID";
    QTest::newRow("EID, a cow with an eid") << IdMode::EID << ""
                                            << "X9" << QStringList{"Cow #=7", "EID=[X9]", buttons} << "OK";
    QTest::newRow("EID, no cow") << IdMode::EID << ""
                                 << "" << QStringList{"Cow #=7", "EID=[]", buttons} << "EID";
    QTest::newRow("Both, no cow") << IdMode::Both << ""
                                  << "" << QStringList{"Cow #=7", "EID=[]", "VID=[]", buttons} << "VID";
    QTest::newRow("Both, a vid only") << IdMode::Both << "12"
                                      << "" << QStringList{"Cow #=7", "EID=[]", "VID=[12]", buttons} << "EID";
    QTest::newRow("Both, both tags") << IdMode::Both << "12"
                                     << "X9" << QStringList{"Cow #=7", "EID=[X9]", "VID=[12]", buttons} << "OK";
    QTest::newRow("VID, a vid") << IdMode::VID << "12"
                                << "X9" << QStringList{"Cow #=7", "VID=[12]", buttons} << "OK";
    QTest::newRow("None") << IdMode::None << ""
                          << "" << QStringList{"Cow #=7", buttons} << "OK";
}

void TestBeefCowDialogs::newCowRowsAndFocus()
{
    QFETCH(IdMode, mode);
    QFETCH(QString, vid);
    QFETCH(QString, eid);
    QFETCH(QStringList, rows);
    QFETCH(QString, focus);
    Fixture f;
    // The reader's last tag stays in the setting: the dialog starts with
    // the given cow's EID, not with it, and does not clear it.
    QVERIFY(f.setTag("OLD1"));
    Cow given;
    given.dangleTag = vid;
    given.eid = eid;
    given.RanchId = f.herd.ranch.id;
    QPointer<BeefWorkflowNewCowDialog> dialog = f.newCow(mode, given);
    QCOMPARE(dialog->getTitleText(), QString("New Cow"));
    QCOMPARE(dialogRows(dialog), rows);
    QCOMPARE(f.tag(), QString("OLD1"));
    QWidget* expected = focus == "VID" ? static_cast<QWidget*>(dialog->vidEdit())
        : focus == "EID"               ? static_cast<QWidget*>(dialog->eidEdit())
                                       : static_cast<QWidget*>(dialog->okButton());
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    QCOMPARE(dialog->eidEdit()->objectName(), QString("eidLineEdit"));
    // Up and Down walk the shown rows and the button row, wrapping round.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(QApplication::focusWidget() != expected);
    QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
    // The given valid cow is the result until OK makes another; the note
    // comes back trimmed whatever ends the dialog.
    QCOMPARE(dialog->getCow().dangleTag, vid.isEmpty() && eid.isEmpty() ? QString() : vid);
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog->getNote(), QString("calm"));
    QTRY_VERIFY(!dialog);
}

void TestBeefCowDialogs::newCowVidKeyboardOpensOnceAndCommits()
{
    Fixture f;
    // With a USB keyboard and in mode Both no keyboard opens by itself.
    for (auto [mode, entry] : {std::pair{IdMode::VID, TagEntry::Usb}, std::pair{IdMode::Both, TagEntry::Osk}}) {
        QPointer<BeefWorkflowNewCowDialog> dialog = f.newCow(mode, Cow(), entry);
        QVERIFY(postedEventsHandled()); // a keyboard opened on show is posted
        QVERIFY(!dialog->vidEdit()->peekKeyboard() || !dialog->vidEdit()->peekKeyboard()->isVisible());
        dialog->close();
    }
    // VID only on the on-screen keyboard: it opens on the first show...
    QPointer<BeefWorkflowNewCowDialog> dialog = f.newCow(IdMode::VID, Cow(), TagEntry::Osk);
    QTRY_VERIFY(dialog->vidEdit()->peekKeyboard() && dialog->vidEdit()->peekKeyboard()->isVisible());
    QPointer<BaseKeyboard> keyboard = dialog->vidEdit()->peekKeyboard();
    keyboard->buttonClicked(Qt::Key_Escape);
    QVERIFY(!keyboard->isVisible());
    dialog->hide();
    dialog->show();
    QVERIFY(postedEventsHandled());
    QVERIFY(!keyboard->isVisible());
    // ...and, opened again with Select, committing it commits the dialog
    // once (the second showing adds no second connection).
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    Cow result;
    connect(dialog.data(), &QDialog::accepted, this, [&] { result = dialog->getCow(); });
    press(dialog->vidEdit());
    QTRY_VERIFY(keyboard->isVisible());
    keyboard->buttonClicked(Qt::Key_Escape);
    press(dialog->vidEdit());
    QTRY_VERIFY(keyboard->isVisible());
    for (int key : {Qt::Key_4, Qt::Key_2})
        keyboard->buttonClicked(key);
    keyboard->buttonClicked(Qt::Key_Enter);
    QCOMPARE(accepted.count(), 0); // queued
    QTRY_COMPARE(accepted.count(), 1);
    QVERIFY(postedEventsHandled()); // a second connection's call would be queued beside the first
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(result.dangleTag, QString("42"));
    QVERIFY(result.id.isNull());
}

void TestBeefCowDialogs::newCowFillsTheOtherTag()
{
    Fixture f;
    const Cow stored = f.herd.cow(*f.db, "12", "982000000000012");
    f.strangerWith("13", "982000000000013");
    f.herd.cow(*f.db, "14", "");

    // A typed VID of a stored cow fills its EID when the field is left.
    QPointer<BeefWorkflowNewCowDialog> dialog = f.newCow(IdMode::Both);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->vidEdit()));
    QTest::keyClicks(dialog->vidEdit(), "12");
    QTest::keyClick(dialog->vidEdit(), Qt::Key_Down);
    QCOMPARE(dialog->eidEdit()->text(), QString("982000000000012"));
    // Another herd's cow and a stored cow without EID fill nothing.
    for (const QString vid : {"13", "14"}) {
        typeInto(dialog->vidEdit(), vid);
        QTest::keyClick(dialog->vidEdit(), Qt::Key_Down);
        QCOMPARE(dialog->eidEdit()->text(), QString("982000000000012"));
    }
    dialog->close();

    // Once the operator has edited the EID a typed VID fills nothing.
    dialog = f.newCow(IdMode::Both);
    typeInto(dialog->eidEdit(), "777");
    typeInto(dialog->vidEdit(), "12");
    QTest::keyClick(dialog->vidEdit(), Qt::Key_Down);
    QCOMPARE(dialog->eidEdit()->text(), QString("777"));
    dialog->close();

    // A typed EID fills the VID unless the operator typed a VID.
    dialog = f.newCow(IdMode::Both);
    typeInto(dialog->eidEdit(), "982000000000012");
    QTest::keyClick(dialog->eidEdit(), Qt::Key_Down);
    QCOMPARE(dialog->vidEdit()->text(), QString("12"));
    dialog->close();
    dialog = f.newCow(IdMode::Both);
    typeInto(dialog->vidEdit(), "99");
    typeInto(dialog->eidEdit(), "982000000000012");
    QTest::keyClick(dialog->eidEdit(), Qt::Key_Down);
    QCOMPARE(dialog->vidEdit()->text(), QString("99"));
    dialog->close();

    // Without an open store the lookups fill nothing and say why.
    // A file where the store's folder would be.
    f.root.writeFile("/blocker", "x");
    BeefWorkflowDb closed(f.root.file("/blocker/beef.sqlite"));
    QVERIFY(!closed.isOpen());
    dialog = f.newCow(IdMode::Both, Cow(), TagEntry::Usb, 7, &closed);
    LogCapture log;
    typeInto(dialog->vidEdit(), "12");
    QTest::keyClick(dialog->vidEdit(), Qt::Key_Down);
    QCOMPARE(dialog->eidEdit()->text(), QString());
    QVERIFY2(log.contains("Beef workflow database is not open!"), qPrintable(log.all()));
    dialog->close();

    // A VID typed on the on-screen keyboard counts as edited too (the
    // keyboard's window keeps the focus on this platform, so the EID's end
    // of editing is called as its field would).
    dialog = f.newCow(IdMode::Both, Cow(), TagEntry::Osk);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->vidEdit()));
    press(dialog->vidEdit());
    BaseKeyboard* keyboard = dialog->vidEdit()->peekKeyboard();
    QTRY_VERIFY(keyboard && keyboard->isVisible());
    for (int key : {Qt::Key_9, Qt::Key_8})
        keyboard->buttonClicked(key);
    keyboard->buttonClicked(Qt::Key_Enter);
    QCOMPARE(dialog->vidEdit()->text(), QString("98"));
    dialog->eidEdit()->setText("982000000000012");
    dialog->handleBluetoothTagEditingFinished();
    QCOMPARE(dialog->vidEdit()->text(), QString("98"));
    dialog->close();

    Q_UNUSED(stored);
}

void TestBeefCowDialogs::newCowReaderTag()
{
    Fixture f;
    f.herd.cow(*f.db, "12", "982000000000012");
    f.herd.cow(*f.db, "", "982000000000055");

    // A tag from the reader replaces a typed VID with the stored cow's.
    QPointer<BeefWorkflowNewCowDialog> dialog = f.newCow(IdMode::Both);
    typeInto(dialog->vidEdit(), "99");
    QVERIFY(f.setTag("982000000000012"));
    QCOMPARE(dialog->eidEdit()->text(), QString("982000000000012"));
    QCOMPARE(dialog->vidEdit()->text(), QString("12"));
    // A stored cow without VID, or an unknown tag, leaves the VID.
    for (const QString tag : {"982000000000055", "982000000000066"}) {
        QVERIFY(f.setTag(tag));
        QCOMPARE(dialog->eidEdit()->text(), tag);
        QCOMPARE(dialog->vidEdit()->text(), QString("12"));
    }
    // While the EID field has the focus, or its keyboard is open, a change
    // of the setting fills nothing.
    typeInto(dialog->vidEdit(), "99");
    activate(dialog->eidEdit());
    dialog->eidEdit()->setFocus();
    QVERIFY(dialog->isEidEntryActive());
    QVERIFY(f.setTag("982000000000012"));
    QCOMPARE(dialog->vidEdit()->text(), QString("99"));
    press(dialog->eidEdit());
    QTRY_VERIFY(dialog->eidEdit()->peekKeyboard() && dialog->eidEdit()->peekKeyboard()->isVisible());
    QVERIFY(dialog->isEidEntryActive());
    QVERIFY(f.setTag("982000000000055"));
    QVERIFY(f.setTag("982000000000012"));
    QCOMPARE(dialog->vidEdit()->text(), QString("99"));
    dialog->eidEdit()->peekKeyboard()->buttonClicked(Qt::Key_Escape);
    dialog->close();

    // In VID mode no monitor is connected: the reader fills nothing.
    dialog = f.newCow(IdMode::VID);
    QVERIFY(f.setTag("982000000000055"));
    QVERIFY(f.setTag("982000000000012"));
    QCOMPARE(dialog->vidEdit()->text(), QString());
    dialog->close();
}

void TestBeefCowDialogs::newCowOk_data()
{
    QTest::addColumn<IdMode>("mode");
    QTest::addColumn<QString>("vid");
    QTest::addColumn<QString>("eid");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("title"); // of the message box; empty: none
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("result"); // "open", or the cow: stored name, vid, eid
    const QList<int> none;
    const QList<int> yes{StaticMessageBox::Yes};
    const QList<int> no{StaticMessageBox::No};
    const QString conflict = "Conflicting tags";
    const QString update = "Update Cow";
    QTest::newRow("a new cow, trimmed") << IdMode::Both << " 30 "
                                        << "" << none << ""
                                        << ""
                                        << "new|30|";
    QTest::newRow("both empty") << IdMode::Both << ""
                                << "" << none << ""
                                << ""
                                << "new||";
    QTest::newRow("one stored cow by both tags") << IdMode::Both << "12"
                                                 << "X12" << none << ""
                                                 << ""
                                                 << "A|12|X12";
    QTest::newRow("by its VID, an EID added") << IdMode::Both << "20"
                                              << "X21" << none << ""
                                              << ""
                                              << "C|20|X21";
    QTest::newRow("tags of two stored cows")
        << IdMode::Both << "12"
        << "X13" << none << conflict
        << "VID \"12\" and EID \"X13\" refer to different stored cows. Correct one of them before continuing."
        << "open";
    QTest::newRow("found by EID, a changed VID agreed")
        << IdMode::Both << "16"
        << "X12" << yes << update << "Update existing cow record?\nVID: 12 -> 16"
        << "A|16|X12";
    QTest::newRow("found by EID, a changed VID declined")
        << IdMode::Both << "16"
        << "X12" << no << update << "Update existing cow record?\nVID: 12 -> 16"
        << "open";
    QTest::newRow("found by VID, a changed EID agreed")
        << IdMode::Both << "12"
        << "X77" << yes << update << "Update existing cow record?\nEID: X12 -> X77"
        << "A|12|X77";
    QTest::newRow("VID mode ignores the EID field") << IdMode::VID << "12"
                                                    << "X13" << none << ""
                                                    << ""
                                                    << "A|12|X12";
    QTest::newRow("EID mode finds the cow by its EID") << IdMode::EID << "13"
                                                       << "X12" << none << ""
                                                       << ""
                                                       << "A|12|X12";
}

void TestBeefCowDialogs::newCowOk()
{
    QFETCH(IdMode, mode);
    QFETCH(QString, vid);
    QFETCH(QString, eid);
    QFETCH(QList<int>, answers);
    QFETCH(QString, title);
    QFETCH(QString, box);
    QFETCH(QString, result);
    Fixture f;
    const QMap<QString, Cow> stored{{"A", f.herd.cow(*f.db, "12", "X12")},
                                    {"B", f.herd.cow(*f.db, "13", "X13")},
                                    {"C", f.herd.cow(*f.db, "20", "")}};
    f.strangerWith("30", "X30");
    f.boxes.answers = answers;
    QPointer<BeefWorkflowNewCowDialog> dialog = f.newCow(mode);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    // Typed as the operator would (the lookups while typing run too); a
    // hidden field keeps a text it must not be read by.
    for (auto [field, text] : {std::pair{dialog->vidEdit(), vid}, std::pair{dialog->eidEdit(), eid}}) {
        if (field->isVisible())
            typeInto(field, text);
        else
            field->setText(text);
    }
    press(dialog->okButton());
    if (title.isEmpty()) {
        QVERIFY2(f.boxes.seen.isEmpty(), qPrintable(f.boxes.seen.join('\n')));
    } else {
        QCOMPARE(f.boxes.seen.size(), 1);
        QVERIFY2(f.boxes.saw(title) && f.boxes.saw(box), qPrintable(f.boxes.seen.join('\n')));
    }
    if (result == "open") {
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(accepted.count(), 0);
        // The keypad is back on OK after the message box.
        QTRY_VERIFY(f.window.isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->okButton()));
        QCOMPARE(dialog->vidEdit()->text(), vid);
        dialog->close();
        return;
    }
    QCOMPARE(accepted.count(), 1);
    const QStringList expected = result.split('|');
    const Cow cow = dialog->getCow();
    QCOMPARE(cow.id, expected.at(0) == "new" ? QUuid() : stored.value(expected.at(0)).id);
    QCOMPARE(cow.dangleTag, expected.at(1));
    QCOMPARE(cow.eid, expected.at(2));
    QCOMPARE(cow.RanchId, f.herd.ranch.id);
}

void TestBeefCowDialogs::newCowKeypadEnterAndEnd()
{
    Fixture f;
    const Cow stored = f.herd.cow(*f.db, "12", "X12");
    // Keypad Enter in the VID field looks the EID up and commits at once;
    // Return opens the keyboard instead.
    QPointer<BeefWorkflowNewCowDialog> dialog = f.newCow(IdMode::Both);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->vidEdit()));
    QTest::keyClicks(dialog->vidEdit(), "12");
    QTest::keyClick(dialog->vidEdit(), Qt::Key_Return);
    QCOMPARE(accepted.count(), 0);
    QTRY_VERIFY(dialog->vidEdit()->peekKeyboard() && dialog->vidEdit()->peekKeyboard()->isVisible());
    dialog->vidEdit()->peekKeyboard()->buttonClicked(Qt::Key_Escape);
    dialog->vidEdit()->setFocus();
    QTest::keyClick(dialog->vidEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog->getCow().id, stored.id);
    QCOMPARE(dialog->getCow().eid, QString("X12"));

    // End Session asks the workflow to end the session and rejects once.
    dialog = f.newCow(IdMode::VID);
    QSignalSpy end(dialog.data(), &BeefWorkflowNewCowDialog::notifyEndSessionRequested);
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    press(dialog->endSessionButton());
    QCOMPARE(end.count(), 1);
    QCOMPARE(rejected.count(), 1);
    QTRY_VERIFY(!dialog);
    // Cancel and a soft key reject it too.
    for (int key : {0, int(Qt::Key_F2)}) {
        dialog = f.newCow(IdMode::VID);
        QSignalSpy cancelled(dialog.data(), &QDialog::rejected);
        if (key == 0) {
            press(button(dialog, "Cancel"));
        } else {
            QTest::keyClick(dialog->vidEdit(), Qt::Key(key));
        }
        QCOMPARE(cancelled.count(), 1);
        QTRY_VERIFY(!dialog);
    }
}

void TestBeefCowDialogs::currentCowRows_data()
{
    QTest::addColumn<IdMode>("mode");
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("endSession");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("note mode") << IdMode::None << -1 << false << "Cow Note"
                               << QStringList{"Cow #:=3", "VID:=12", "EID:=X12", "Note:=[ calm ]", "OK|Cancel"};
    QTest::newRow("both tags editable, VID first")
        << IdMode::Both << 0 << true << "Current Cow"
        << QStringList{"Cow #:=3", "VID:=[12]", "EID:=[X12]", "Age:=[0]", "Note:=[ calm ]", "OK|Cancel|End Session"};
    QTest::newRow("EID mode") << IdMode::EID << 90 << true << "Current Cow"
                              << QStringList{"Cow #:=3",  "VID:=12",        "EID:=[X12]",
                                             "Age:=[90]", "Note:=[ calm ]", "OK|Cancel|End Session"};
}

void TestBeefCowDialogs::currentCowRows()
{
    QFETCH(IdMode, mode);
    QFETCH(int, age);
    QFETCH(bool, endSession);
    QFETCH(QString, title);
    QFETCH(QStringList, rows);
    Fixture f;
    const Cow cow = f.herd.cow(*f.db, "12", "X12");
    QPointer<BeefWorkflowCurrentCowDialog> dialog = new BeefWorkflowCurrentCowDialog(
        cow, 3, " calm ", mode, endSession, f.db.get(), f.herd.visit.id, age, {}, &f.window);
    dialog->show();
    QCOMPARE(dialog->getTitleText(), title);
    QCOMPARE(dialogRows(dialog), rows);
    QCOMPARE(dialog->getAgeDays(), age);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->noteEdit()));
    // Without fields the getters give the cow's tags as they were.
    QCOMPARE(dialog->getVid(), QString("12"));
    QCOMPARE(dialog->getEid(), QString("X12"));
    QCOMPARE(dialog->getNote(), QString("calm"));
    if (dialog->vidEdit()) {
        dialog->vidEdit()->setText("  ");
        QCOMPARE(dialog->getVid(), QString());
    }
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    press(dialog->okButton());
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog->getRegroup(), 0);
    QTRY_VERIFY(!dialog);
}

void TestBeefCowDialogs::currentCowGroups()
{
    Fixture f;
    const Cow cow = f.herd.cow(*f.db, "12", "");
    QVector<GroupConfig> groups(5);
    groups[1] = {true, true, "Early", SessionConfig::ThresholdType::Range, 100, 160};
    groups[2] = {false, true, "Off", SessionConfig::ThresholdType::Range, 60, 99};
    groups[3] = {true, true, "", SessionConfig::ThresholdType::Range, 21, 59};
    groups[4] = {true, false, "P", SessionConfig::ThresholdType::GreaterThan, 20, 0};
    for (int pressed : {0, 1, 2}) {
        QPointer<BeefWorkflowCurrentCowDialog> dialog = new BeefWorkflowCurrentCowDialog(
            cow, 1, "", IdMode::VID, true, f.db.get(), f.herd.visit.id, 90, groups, &f.window);
        dialog->show();
        QVERIFY(dialogRows(dialog).contains("Group:=Open|Early|Group 4"));
        QCOMPARE(dialog->groupButtons().size(), 2);
        QSignalSpy accepted(dialog.data(), &QDialog::accepted);
        press((pressed == 0 ? dialog->openButton() : dialog->groupButtons().at(pressed - 1)));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog->getRegroup(), pressed == 0 ? 1 : 2);
        QCOMPARE(dialog->getRegroupIndex(), pressed == 0 ? -1 : pressed == 1 ? 1 : 3);
    }
    // Groups, but none both enabled and custom: no row, no Open.
    groups.remove(1, 3);
    auto* dialog = new BeefWorkflowCurrentCowDialog(cow, 1, "", IdMode::VID, true, f.db.get(), f.herd.visit.id, 90,
                                                    groups, &f.window);
    QVERIFY(!dialog->openButton());
    QVERIFY(!dialogRows(dialog).join(' ').contains("Group:"));
    dialog->close();
}

void TestBeefCowDialogs::currentCowTagAlreadyUsed()
{
    Fixture f;
    const Cow current = f.herd.cow(*f.db, "12", "X12");
    const Cow scanned = f.herd.cow(*f.db, "13", "X13");
    const Cow eidOnly = f.herd.cow(*f.db, "", "X14");
    f.herd.cow(*f.db, "15", "X15"); // stored, not scanned in this visit
    BeefWorkflowTypes::ScanResult r = f.herd.result(scanned.id, 90, 1);
    QVERIFY(f.db->upsertScanResult(r, nullptr));
    r = f.herd.result(eidOnly.id, 0, 2);
    QVERIFY(f.db->upsertScanResult(r, nullptr));

    struct Case {
        const char* vid;
        const char* eid;
        QList<int> answers;
        QString question; // empty: accepted without one
        bool accepted;
    };
    const QString tail = "\n\nReassign to this cow and continue? No returns to the dialog.";
    const QList<Case> cases{
        {"15", "X12", {}, "", true},
        {"12", "X12", {}, "", true},
        {"13",
         "X13",
         {StaticMessageBox::Yes},
         "VID \"13\" was already used in this session (VID 13 / EID X13).\nEID \"X13\" was already "
         "used in this session (VID 13 / EID X13)." +
             tail,
         true},
        {"12", "X14", {StaticMessageBox::No}, "EID \"X14\" was already used in this session (EID X14)." + tail, false},
    };
    for (const Case& c : cases) {
        f.boxes.seen.clear();
        f.boxes.answers = c.answers;
        QPointer<BeefWorkflowCurrentCowDialog> dialog = new BeefWorkflowCurrentCowDialog(
            current, 1, "", IdMode::Both, true, f.db.get(), f.herd.visit.id, 90, {}, &f.window);
        dialog->show();
        dialog->vidEdit()->setText(c.vid);
        dialog->eidEdit()->setText(c.eid);
        QSignalSpy accepted(dialog.data(), &QDialog::accepted);
        press(dialog->okButton());
        QCOMPARE(accepted.count(), c.accepted ? 1 : 0);
        if (c.question.isEmpty())
            QVERIFY2(f.boxes.seen.isEmpty(), qPrintable(c.vid));
        else
            QVERIFY2(f.boxes.saw("Tag already used") && f.boxes.saw(c.question), qPrintable(f.boxes.seen.join('\n')));
        if (dialog)
            dialog->close();
    }

    // Declining after a group button takes the regrouping back.
    QVector<GroupConfig> groups{{true, true, "G1", SessionConfig::ThresholdType::Range, 121, 160}};
    f.boxes.answers = {StaticMessageBox::No};
    QPointer<BeefWorkflowCurrentCowDialog> dialog = new BeefWorkflowCurrentCowDialog(
        current, 1, "", IdMode::VID, true, f.db.get(), f.herd.visit.id, 90, groups, &f.window);
    dialog->show();
    dialog->vidEdit()->setText("13");
    press(dialog->groupButtons().first());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->getRegroup(), 0);
    QCOMPARE(dialog->getRegroupIndex(), -1);
    QCOMPARE(dialog->vidEdit()->text(), QString("13"));
    // The keypad is back on the button the operator pressed.
    QTRY_VERIFY(f.window.isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->groupButtons().first()));
    dialog->close();

    // Without a visit (or a store) there is no question.
    for (BeefWorkflowDb* db : {f.db.get(), static_cast<BeefWorkflowDb*>(nullptr)}) {
        f.boxes.seen.clear();
        dialog = new BeefWorkflowCurrentCowDialog(current, 1, "", IdMode::VID, true, db, db ? QUuid() : f.herd.visit.id,
                                                  90, {}, &f.window);
        dialog->show();
        dialog->vidEdit()->setText("13");
        QSignalSpy accepted(dialog.data(), &QDialog::accepted);
        dialog->okButton()->click();
        QCOMPARE(accepted.count(), 1);
        QVERIFY(f.boxes.seen.isEmpty());
    }
}

void TestBeefCowDialogs::currentCowReaderTagAndDismiss()
{
    Fixture f;
    const Cow current = f.herd.cow(*f.db, "12", "X12");
    f.herd.cow(*f.db, "13", "X13");
    f.herd.cow(*f.db, "", "X14");
    QPointer<BeefWorkflowCurrentCowDialog> dialog = new BeefWorkflowCurrentCowDialog(
        current, 1, "", IdMode::Both, true, f.db.get(), f.herd.visit.id, 90, {}, &f.window);
    dialog->show();
    dialog->vidEdit()->setText("typed");
    // A tag of a stored cow replaces both tags, one without a VID the EID.
    QVERIFY(f.setTag(" X13 "));
    QCOMPARE(dialog->eidEdit()->text(), QString("X13"));
    QCOMPARE(dialog->vidEdit()->text(), QString("13"));
    QVERIFY(f.setTag("X14"));
    QCOMPARE(dialog->eidEdit()->text(), QString("X14"));
    QCOMPARE(dialog->vidEdit()->text(), QString("13"));
    QVERIFY(f.setTag(""));
    QCOMPARE(dialog->eidEdit()->text(), QString("X14"));

    // dismiss() hides an open keyboard before it rejects.
    press(dialog->noteEdit());
    QPointer<BaseKeyboard> keyboard = dialog->noteEdit()->peekKeyboard();
    QTRY_VERIFY(keyboard && keyboard->isVisible());
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    dialog->dismiss();
    QVERIFY(!keyboard || !keyboard->isVisible());
    QCOMPARE(rejected.count(), 1);
    QTRY_VERIFY(!dialog);

    // End Session: the request, then rejected once.
    dialog = new BeefWorkflowCurrentCowDialog(current, 1, "", IdMode::VID, true, f.db.get(), f.herd.visit.id, 90, {},
                                              &f.window);
    dialog->show();
    QSignalSpy ended(dialog.data(), &BeefWorkflowCurrentCowDialog::notifyEndSessionRequested);
    QSignalSpy closed(dialog.data(), &QDialog::rejected);
    press(dialog->endSessionButton());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(closed.count(), 1);
}

void TestBeefCowDialogs::confirmAgeRule_data()
{
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("days");
    QTest::newRow("open") << 0 << 0;
    QTest::newRow("1 is bred") << 1 << 21;
    QTest::newRow("20 is bred") << 20 << 21;
    QTest::newRow("21") << 21 << 21;
    QTest::newRow("200") << 200 << 200;
}

void TestBeefCowDialogs::confirmAgeRule()
{
    QFETCH(int, typed);
    QFETCH(int, days);
    BeefWorkflowConfirmDialog dialog(Cow(), 1, 90, -1, QString(), nullptr);
    QCOMPARE(dialog.ageEdit()->getMin(), 0);
    QCOMPARE(dialog.ageEdit()->getMax(), 365);
    dialog.ageEdit()->setValue(typed);
    QCOMPARE(dialog.getAgeDays(), days);
}

void TestBeefCowDialogs::confirmRowsAndNote()
{
    Fixture f;
    Cow cow;
    cow.dangleTag = "12";
    // No number, no tags: the form starts with the age; no previous result.
    {
        BeefWorkflowConfirmDialog dialog(Cow(), 0, 45, -1, QString(), &f.window);
        QCOMPARE(dialog.getTitleText(), QString("Confirm Scan Result"));
        QCOMPARE(dialogRows(&dialog), (QStringList{"Age (days, 0 = open, bred > 20)=[45]", "OK|Re-Scan|Skip|Note"}));
        QVERIFY(!dialog.testAttribute(Qt::WA_DeleteOnClose));
    }
    // An open previous result is shown in grey.
    auto dialog = std::make_unique<BeefWorkflowConfirmDialog>(cow, 4, 90, 0, " first ", &f.window);
    QCOMPARE(dialogRows(dialog.get()),
             (QStringList{"Cow #:=4", "VID:=12", "Age (days, 0 = open, bred > 20)=[90]", "Previous:=open",
                          "OK|Re-Scan|Skip|Note"}));
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == "open" || label->text() == "Previous:")
            QCOMPARE(label->styleSheet(), QString("QLabel { color: gray; }"));
    dialog->show();
    QVERIFY(!dialog->getBackButton()->isVisible());
    QCOMPARE(dialog->getNote(), QString("first"));

    // Note opens the note editor on the cow; a cancelled one keeps the
    // note, an accepted one gives its note trimmed. The confirmation stays.
    for (bool accept : {false, true}) {
        whenShown<BeefWorkflowCurrentCowDialog>(dialog.get(), [accept](BeefWorkflowCurrentCowDialog* note) {
            QCOMPARE(note->getTitleText(), QString("Cow Note"));
            QCOMPARE(dialogRows(note), (QStringList{"Cow #:=4", "VID:=12", "Note:=[ first ]", "OK|Cancel"}));
            note->noteEdit()->setText("  second  ");
            (accept ? note->okButton() : button(note, "Cancel"))->click();
        });
        press(dialog->buttons().at(3));
        QCOMPARE(dialog->getNote(), accept ? QString("second") : QString("first"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->getAction(), 2);
        // The keypad is back on Note, so that the operator can go on.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->buttons().at(3)));
    }
}

void TestBeefCowDialogs::actionsAndKeys_data()
{
    QTest::addColumn<bool>("mismatch");
    QTest::addColumn<int>("button"); // -1: ended by its owner
    QTest::addColumn<int>("action");
    QTest::newRow("confirm OK") << false << 0 << 0;
    QTest::newRow("confirm Re-Scan") << false << 1 << 1;
    QTest::newRow("confirm Skip") << false << 2 << 2;
    QTest::newRow("confirm ended") << false << -1 << 2;
    QTest::newRow("mismatch Accept") << true << 0 << 0;
    QTest::newRow("mismatch Re-Scan") << true << 1 << 1;
    QTest::newRow("mismatch Skip") << true << 2 << 2;
    QTest::newRow("mismatch Edit") << true << 3 << 3;
    QTest::newRow("mismatch ended") << true << -1 << 2;
}

void TestBeefCowDialogs::actionsAndKeys()
{
    QFETCH(bool, mismatch);
    QFETCH(int, button);
    QFETCH(int, action);
    Fixture f;
    Cow cow;
    cow.dangleTag = "12";
    std::unique_ptr<BaseDialog> dialog;
    if (mismatch)
        dialog = std::make_unique<BeefWorkflowRescanMismatchDialog>(cow, 2, 90, 40, &f.window);
    else
        dialog = std::make_unique<BeefWorkflowConfirmDialog>(cow, 2, 90, 60, QString(), &f.window);
    auto buttons = [&] {
        return mismatch ? static_cast<BeefWorkflowRescanMismatchDialog*>(dialog.get())->buttons()
                        : static_cast<BeefWorkflowConfirmDialog*>(dialog.get())->buttons();
    };
    auto chosen = [&] {
        return mismatch ? static_cast<BeefWorkflowRescanMismatchDialog*>(dialog.get())->getAction()
                        : static_cast<BeefWorkflowConfirmDialog*>(dialog.get())->getAction();
    };
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    dialog->show();
    QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
    // Freeze and the soft keys close neither; Up and Down still move.
    for (int key : {Qt::Key_Escape, Qt::Key_F1, Qt::Key_F3, Qt::Key_F5})
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(dialog->isVisible());
    QCOMPARE(finished.count(), 0);
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before, Qt::Key_Down);
    QVERIFY(QApplication::focusWidget() != before);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), before);
    if (button < 0) {
        dialog->close();
    } else {
        // Walk to the button with Down, as the operator would.
        for (int i = 0; i < 10 && QApplication::focusWidget() != buttons().at(button); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(buttons().at(button)));
        press(buttons().at(button));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(chosen(), action);
}

void TestBeefCowDialogs::mismatchRows()
{
    Cow cow;
    cow.eid = "X12";
    BeefWorkflowRescanMismatchDialog dialog(cow, 3, 0, 45, nullptr);
    QCOMPARE(dialog.getTitleText(), QString("Scan Mismatch"));
    QVERIFY(!dialog.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialogRows(&dialog),
             (QStringList{"Cow #:=3", "EID:=X12", "The same cow was scanned twice with different results.",
                          "Previous:=open", "New:=45 days", "Accept|Re-Scan|Skip|Edit"}));
}

QTEST_MAIN(TestBeefCowDialogs)
#include "tst_beefcowdialogs.moc"
