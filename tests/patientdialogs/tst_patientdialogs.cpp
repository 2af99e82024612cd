// The patient dialogs on the kit's main-window fixture with the real patient
// database below the test's root, driven with the keypad: the form's
// records and searches, create, find, edit, delete, start and end an exam
// from the Pro's soft keys and the Lite's buttons, and the moves of
// recordings into a patient's folder with their metadata rewrite.
#include "BoxAnswerer.h"
#include "Contrast.h"
#include "KitFixture.h"
#include "TestRoot.h"
#include "widgets/KitResources.h"

#include "core/ClipsInProgress.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/MediaMetadataUpdater.h"
#include "input/BaseComboBox.h"
#include "input/BaseKeyboard.h"
#include "input/BaseLineEdit.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "patientdialogs/AddPatientFilesDialog.h"
#include "patientdialogs/PatientDatabaseDialog.h"
#include "patientdialogs/PatientDialogServices.h"
#include "patientdialogs/PatientEntryDialogs.h"
#include "patientdialogs/TransferFilesDialog.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"
#include "settingsdialogs/MediaMetadataUpdateDialog.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"
#include "widgets/TreeViews.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

using Record = QHash<QString, QVariant>;

// The kit's window, the variant and the database the dialogs find.
struct Bench {
    explicit Bench(bool pro)
    {
        if (!Settings::Instance()->getSetting("BluetoothTag"))
            Settings::Instance()->addSetting(new StringSettingsObject(
                "BluetoothTag", QString(), 0, SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
        Settings::Instance()->set("BluetoothTag", QString(), false);
        kit.bar->setBaseActions(softKeys(new QAction("Scan", kit.bar)));
        if (pro)
            model = std::make_unique<QyrProModel>();
        else
            model = std::make_unique<QyrLiteModel>();
        PatientDialogServices::Instance()->setModel(model.get());
        PatientDialogServices::Instance()->setPatientDatabase(&patients);
        kit.show();
    }
    ~Bench()
    {
        PatientDialogServices::Instance()->setModel(nullptr);
        PatientDialogServices::Instance()->setPatientDatabase(nullptr);
    }

    QString userDir() const { return Settings::Instance()->getCurrentUserDirPath(); }

    TestRoot root;
    KitFixture kit;
    std::unique_ptr<BaseModel> model;
    PatientDatabaseManager patients;
};

Record patient(const QString& name, const QString& owner, const QString& birth = "2020-01-15")
{
    return {{"Name", name},  {"Owner", owner},  {"Rfid", "982000123"}, {"Species", "Bovine"},
            {"Gender", "F"}, {"Neutered", "N"}, {"Birthdate", birth},  {"Weight", "450"}};
}

template <class T>
T* field(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// Select on the field opens its keyboard; the letters typed on it, then Enter.
void typeInto(BaseLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(edit->peekKeyboard() && edit->peekKeyboard()->isVisible());
    BaseKeyboard* keyboard = edit->peekKeyboard();
    for (QChar c : text)
        keyboard->buttonClicked(c.isDigit()    ? Qt::Key_0 + c.digitValue()
                                    : c == '.' ? int(Qt::Key_Period)
                                               : Qt::Key_A + (c.toUpper().unicode() - 'A'));
    keyboard->buttonClicked(Qt::Key_Enter);
    QTRY_VERIFY(!keyboard->isVisible());
}

// The soft key as the keypad sends it to the dialog holding the focus.
void softKey(QWidget* dialog, int n)
{
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != dialog->window())
        target = dialog;
    QTest::keyClick(target, Qt::Key(Qt::Key_F1 + n - 1));
}

QStringList barTexts(BaseButtonBar* bar)
{
    QStringList texts;
    for (QAction* action : bar->currentActions())
        texts << (action ? action->text() : QString());
    return texts;
}

// The rows the table shows, by name.
QStringList shownNames(PatientDatabaseDialog* dialog)
{
    QStringList names;
    QAbstractItemModel* model = dialog->table()->getTreeView()->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// A herd stored in one transaction on the manager's own connection:
// "<prefix>0000" and on, owner "Ranch" (or the owner pattern with the
// cow's number for "%1"), born 2020-01-15.
bool addHerd(const QString& prefix, int count, const QString& owner = "Ranch")
{
    QSqlDatabase db = QSqlDatabase::database(PatientDatabaseManager::c_ConnectionName);
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    query.prepare("INSERT INTO patients (Name, Owner, Rfid, Species, Gender, Neutered, Birthdate, Weight) "
                  "VALUES (?, ?, '982000123', 'Bovine', 'F', 'N', '2020-01-15', '450')");
    for (int i = 0; i < count; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        query.addBindValue(prefix + number);
        query.addBindValue(owner.contains("%1") ? owner.arg(number) : owner);
        if (!query.exec())
            return false;
    }
    return db.commit();
}

// Select on the table's row of the name.
void chooseRow(PatientDatabaseDialog* dialog, const QString& name)
{
    BaseTreeView* view = dialog->table()->getTreeView();
    view->setFocus(Qt::TabFocusReason);
    const int row = shownNames(dialog).indexOf(name);
    QVERIFY(row >= 0);
    view->setCurrentIndex(view->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

QString makeJpeg(const QString& path, const QString& description = "MetadataCURRENT_TIME=old`Scaling=1")
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(qRgb(40, 90, 160));
    QImageWriter writer(path, "jpeg");
    writer.setText("Description", description);
    return writer.write(image) ? path : QString();
}

QString metadataOf(const QString& path)
{
    return JpegMediaMetadataUpdater(path).readMetadata();
}

} // namespace

class TestPatientDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initKitResources(); }
    void formRecordsAndSearches();
    void weightTakesOnlyKilograms();
    void shownOnlyBoxesAreLegible();
    void tableShowsWhenItHasTheKeypad();
    void createFindEditStartEndOnTheProKeys();
    void birthDateNotGivenIsStoredEmpty();
    void actionsActOnlyOnAListedPatient();
    void examPatientIsProtected();
    void refusalsSayWhyAndCreateStartsFromWhatIsShown();
    void longListIsReadAsItIsShown();
    void formFilledOrClearedReadsTheListOnce_data();
    void formFilledOrClearedReadsTheListOnce();
    void liteShowsItsOwnButtons();
    void addFilesMovesIntoThePatientsDayFolder();
    void addFilesRefusals();
    void addFilesReadsTheBoxesAsTheyAreWalked();
    void failedRewriteRestoresAndMovesNothing();
    void transferDialogReportsOnce();
    void metadataDialogEmptyListAccepts();
};

void TestPatientDialogs::formRecordsAndSearches()
{
    Bench bench(true);
    CreatePatientDialog form("Create Patient", BaseDialog::BottomLeft, &bench.kit.window);
    // A blank form: the eight keys, all empty, the birth date "not given".
    const Record blank = form.getAllFields();
    QCOMPARE(blank.keys().size(), 8);
    for (const QVariant& value : blank)
        QCOMPARE(value.toString(), QString());
    QVERIFY(form.getSearchFields().isEmpty());

    auto* birth = field<BaseDateTimeEdit>(&form, "m_Birthdate");
    birth->setDate(QDate(2019, 5, 3));
    QCOMPARE(form.getSearchFields(), (Record{{"Birthdate", "2019-05-03"}}));
    QCOMPARE(field<QLineEdit>(&form, "m_Age")->text(),
             PatientDatabaseManager::formatAgeFromBirthdate(QDate(2019, 5, 3), QDate::currentDate()));

    // setFields: exact, case-sensitive items; a bad date leaves the date; the
    // age is always computed, never taken from the record.
    form.setFields({{"Gender", "f"}, {"Birthdate", "2021-02-30"}, {"Age", "99"}, {"Name", "Bella"}});
    QCOMPARE(field<BaseComboBox>(&form, "m_Gender")->currentText(), QString());
    QCOMPARE(birth->date(), QDate(2019, 5, 3));
    QVERIFY(field<QLineEdit>(&form, "m_Age")->text() != "99");
    QCOMPARE(form.getAllFields().value("Name").toString(), QString("Bella"));

    // A tag read goes into the RFID box; a cleared tag leaves it.
    Settings::Instance()->set("BluetoothTag", QString("982000777"), false);
    QCOMPARE(field<QLineEdit>(&form, "m_RFID")->text(), QString("982000777"));
    Settings::Instance()->set("BluetoothTag", QString(), false);
    QCOMPARE(field<QLineEdit>(&form, "m_RFID")->text(), QString("982000777"));

    // The focus chain skips the disabled age box and wraps.
    const QVector<QWidget*> chain = form.tabOrder();
    QVERIFY(!chain.contains(field<QLineEdit>(&form, "m_Age")));
    QCOMPARE(chain.last(), form.getBackButton());
    form.show();
    chain.last()->setFocus();
    QTest::keyClick(chain.last(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), chain.first());
}

void TestPatientDialogs::weightTakesOnlyKilograms()
{
    Bench bench(true);
    CreatePatientDialog form("Create Patient", BaseDialog::BottomLeft, &bench.kit.window);
    form.show();
    auto* weight = field<BaseLineEdit>(&form, "m_WeightKg");
    // Letters typed on the keyboard never reach the box; digits and one
    // decimal point do, two decimals at most.
    typeInto(weight, "4x5o.2k5");
    QCOMPARE(weight->text(), QString("45.25"));
    weight->clear();
    typeInto(weight, "12.345");
    QCOMPARE(weight->text(), QString("12.34"));
    QCOMPARE(form.getAllFields().value("Weight").toString(), QString("12.34"));
}

void TestPatientDialogs::shownOnlyBoxesAreLegible()
{
    // The age of the entry forms and the weight of the database page are
    // shown, not typed: their text stands out from their box (4.5:1), the
    // box from the page.
    QFile sheet(":/qss/base_style.qss");
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    Bench bench(true);
    CreatePatientDialog create("Create Patient", BaseDialog::BottomLeft, &bench.kit.window);
    create.show();
    field<BaseDateTimeEdit>(&create, "m_Birthdate")->setDate(QDate(2019, 5, 3));
    PatientDatabaseDialog database(&bench.kit.window);
    database.show();
    field<BaseLineEdit>(&database, "m_WeightKg")->setText("450");
    for (BaseLineEdit* box : {field<BaseLineEdit>(&create, "m_Age"), field<BaseLineEdit>(&database, "m_WeightKg")}) {
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->text().isEmpty());
        const QImage with = box->grab().toImage();
        const QString text = box->text();
        box->setText(QString());
        const QImage without = box->grab().toImage();
        box->setText(text);
        const contrast::Measured m = contrast::measureText(with, without);
        QVERIFY2(m.contrast >= 4.5,
                 qPrintable(QString("%1: %2 on %3, %4:1")
                                .arg(box->objectName(), m.text.name(), m.background.name())
                                .arg(m.contrast, 0, 'f', 2)));
        // Not a black hole in the page.
        QVERIFY2(contrast::luminance(m.background) > contrast::luminance(QColor("#111111")),
                 qPrintable(m.background.name()));
    }
    qApp->setStyleSheet(before);
}

// The table reached with the arrows shows that it has the keypad: its
// frame is drawn in the focus colour, and plain again once the focus moves
// on (the rows alone showed nothing until one was chosen).
void TestPatientDialogs::tableShowsWhenItHasTheKeypad()
{
    QFile sheet(":/qss/base_style.qss");
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QString before = qApp->styleSheet();
    const auto restore = qScopeGuard([before] { qApp->setStyleSheet(before); });
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    Bench bench(true);
    QVERIFY(bench.patients.insertPatient(patient("Max", "Jones")));
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    PatientDatabaseDialog dialog(&bench.kit.window);
    dialog.show();
    BaseTreeView* view = dialog.table()->getTreeView();
    QTRY_COMPARE(shownNames(&dialog).size(), 2);
    QPushButton* clear = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "Clear")
            clear = button;
    QVERIFY(clear);
    // Down from "Clear" reaches the table, Up leaves it.
    clear->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(clear));
    const QImage without = view->grab().toImage();
    QTest::keyClick(clear, Qt::Key_Down);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
    const QImage with = view->grab().toImage();
    QTest::keyClick(view, Qt::Key_Up);
    QTRY_VERIFY(QApplication::focusWidget() != view);
    const QImage after = view->grab().toImage();
    // The frame at the middle of the left edge, below the header.
    const QPoint edge(0, view->height() / 2);
    const QColor orange("#ff732d");
    const auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60;
    };
    QVERIFY2(near(with.pixelColor(edge), orange), qPrintable(with.pixelColor(edge).name()));
    QVERIFY2(!near(without.pixelColor(edge), orange), qPrintable(without.pixelColor(edge).name()));
    QVERIFY2(!near(after.pixelColor(edge), orange), qPrintable(after.pixelColor(edge).name()));
}

void TestPatientDialogs::createFindEditStartEndOnTheProKeys()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(60000);
    QVERIFY(bench.patients.insertPatient(patient("Max", "Jones")));
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    QPointer<PatientDatabaseDialog> alive = dialog;
    dialog->show();
    QCOMPARE(barTexts(bench.kit.bar), QStringList({"Start", "Create", "Edit", "Delete", "End"}));
    QCOMPARE(dialog->getType(), BaseDialog::ContentArea);

    // Create (F2): the new dialog opens with the search terms, refuses a
    // blank owner, stores the patient with the owner typed in.
    typeInto(field<BaseLineEdit>(dialog, "m_Patient"), "bella");
    QCOMPARE(shownNames(dialog), QStringList());
    softKey(dialog, 2);
    QTRY_VERIFY(dialog->createDialog() && dialog->createDialog()->isVisible());
    CreatePatientDialog* create = dialog->createDialog();
    QCOMPARE(field<QLineEdit>(create, "m_Patient")->text(), QString("bella"));
    create->button()->setFocus();
    QTest::keyClick(create->button(), Qt::Key_Return);
    QTRY_COMPARE(boxes.last(), QString("Cannot Create Patient | Owner name cannot be blank."));
    typeInto(field<BaseLineEdit>(create, "m_Owner"), "smith");
    create->button()->setFocus();
    QTest::keyClick(create->button(), Qt::Key_Return);
    QTRY_COMPARE(boxes.last(), QString("Success | New patient added to database!"));
    QTRY_VERIFY(!dialog->createDialog());
    QCOMPARE(shownNames(dialog), QStringList({"bella"}));
    QCOMPARE(bench.patients.listAllItems("keyId").size(), 2);

    // Find: Clear lists everyone; typing an owner's first letters narrows.
    dialog->findChild<BasePushButton*>()->parentWidget(); // the form is live
    QMetaObject::invokeMethod(dialog, "handleClearButtonClicked");
    QCOMPARE(shownNames(dialog), QStringList({"Max", "bella"}));
    typeInto(field<BaseLineEdit>(dialog, "m_Owner"), "Jo");
    QCOMPARE(shownNames(dialog), QStringList()); // GLOB is case-sensitive
    field<BaseLineEdit>(dialog, "m_Owner")->clear();
    QCOMPARE(shownNames(dialog), QStringList({"Max", "bella"}));

    // Edit (F3) the chosen patient: the edit dialog starts with its record.
    chooseRow(dialog, "bella");
    QCOMPARE(shownNames(dialog), QStringList({"bella"}));
    softKey(dialog, 3);
    QTRY_VERIFY(dialog->editDialog() && dialog->editDialog()->isVisible());
    EditPatientDialog* edit = dialog->editDialog();
    QCOMPARE(field<QLineEdit>(edit, "m_Owner")->text(), QString("smith"));
    typeInto(field<BaseLineEdit>(edit, "m_RFID"), "42");
    edit->button()->setFocus();
    QTest::keyClick(edit->button(), Qt::Key_Return);
    QTRY_COMPARE(boxes.last(), QString("Success | Patient updated."));
    QTRY_VERIFY(!dialog->editDialog());

    // Start (F1): the exam runs for bella, the dialog closes, the bar's
    // list goes with it.
    softKey(dialog, 1);
    QTRY_COMPARE(boxes.last(), QString("Success | New exam has started!"));
    QTRY_VERIFY(!alive);
    QVERIFY(bench.patients.isExamActive());
    QCOMPARE(bench.patients.getPatientName(), QString("bella"));
    QCOMPARE(barTexts(bench.kit.bar).first(), QString("Scan"));

    // Opened again: only the exam's patient, highlighted, chosen.
    dialog = new PatientDatabaseDialog(&bench.kit.window);
    alive = dialog;
    dialog->show();
    QCOMPARE(shownNames(dialog), QStringList({"bella"}));
    QCOMPARE(dialog->table()->getTreeView()->highlightedRow(), bench.patients.getActiveExamKeyId());
    QCOMPARE(field<QLineEdit>(dialog, "m_Patient")->text(), QString("bella"));

    // End (F5), answered No, then Yes: the exam ends, everyone is listed.
    boxes.answerNextNo();
    softKey(dialog, 5);
    QTRY_COMPARE(boxes.last(), QString("End Exam | An exam is in progress. End current exam?"));
    QVERIFY(bench.patients.isExamActive());
    softKey(dialog, 5);
    QTRY_VERIFY(!bench.patients.isExamActive());
    QCOMPARE(shownNames(dialog), QStringList({"Max", "bella"}));
    QVERIFY(dialog->table()->getTreeView()->highlightedRow().isEmpty());
    softKey(dialog, 5);
    QTRY_COMPARE(boxes.last(), QString("No Exam Found | There is no exam currently in progress!"));

    // Back closes it and gives the bar its list back.
    dialog->close();
    QTRY_VERIFY(!alive);
    QCOMPARE(barTexts(bench.kit.bar).first(), QString("Scan"));
}

// The date editor's "not given" (1 January of this year) is stored as no
// date, not as that date.
void TestPatientDialogs::birthDateNotGivenIsStoredEmpty()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    dialog->show();
    QMetaObject::invokeMethod(dialog, "handleCreateButtonClicked");
    QTRY_VERIFY(dialog->createDialog());
    CreatePatientDialog* create = dialog->createDialog();
    field<QLineEdit>(create, "m_Patient")->setText("Daisy");
    field<QLineEdit>(create, "m_Owner")->setText("Smith");
    create->createButtonClicked();
    QTRY_COMPARE(boxes.last(), QString("Success | New patient added to database!"));
    const auto rows = bench.patients.listAllItems("keyId");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("Birthdate").toString(), QString());
    QCOMPARE(rows.first().value("Age").toString(), QString());
    dialog->close();
}

// A live search that drops the chosen patient's row drops the choice: the
// commands refuse rather than act on a patient the screen does not show.
// The delete question names the patient.
void TestPatientDialogs::actionsActOnlyOnAListedPatient()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    QVERIFY(bench.patients.insertPatient(patient("Max", "Jones")));
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    dialog->show();
    chooseRow(dialog, "Bella");
    field<QLineEdit>(dialog, "m_Patient")->setText("Ma");
    QCOMPARE(shownNames(dialog), QStringList());
    field<QLineEdit>(dialog, "m_Owner")->setText("Jo");
    field<QLineEdit>(dialog, "m_Patient")->setText("Max");
    QCOMPARE(shownNames(dialog), QStringList({"Max"}));
    for (int key : {4, 1, 3}) {
        boxes.clear();
        softKey(dialog, key);
        QTRY_COMPARE(boxes.seen, QStringList({"No Patient Selected | Please, select a patient!"}));
    }
    QCOMPARE(bench.patients.listAllItems("keyId").size(), 2);
    QVERIFY(!bench.patients.isExamActive());

    chooseRow(dialog, "Max");
    boxes.clear();
    boxes.answerNextNo();
    softKey(dialog, 4);
    QTRY_COMPARE(boxes.seen,
                 QStringList({"Delete patient | Are you sure you want to delete this patient?\nMax (owner Jones)"}));
    QCOMPARE(boxes.openedOn, QStringList({"No"}));
    QCOMPARE(bench.patients.listAllItems("keyId").size(), 2);
    softKey(dialog, 4);
    QTRY_COMPARE(boxes.last(), QString("Success | Patient deleted!"));
    QCOMPARE(bench.patients.listAllItems("keyId").size(), 1);
    QCOMPARE(shownNames(dialog), QStringList({"Bella"}));
    dialog->close();
}

void TestPatientDialogs::longListIsReadAsItIsShown()
{
    Bench bench(false);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(60000);
    QVERIFY(addHerd("Cow", 1000));
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    dialog->show();
    BaseTreeView* view = dialog->table()->getTreeView();
    QAbstractItemModel* model = view->model();
    // Open: the first rows, by key, not the whole herd.
    const QStringList opened = shownNames(dialog);
    QVERIFY2(opened.size() >= 50 && opened.size() < 1001, qPrintable(QString::number(opened.size())));
    QCOMPARE(opened.first(), QString("Cow0000"));

    // Down walks every patient in key order: the rows below are read before
    // the last one shown is reached, so the focus never leaves the table early.
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(model->index(0, 0));
    for (int i = 0; i < 1000; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), view);
    QCOMPARE(view->currentIndex().row(), 1000);
    QCOMPARE(view->currentIndex().data().toString(), QString("Bella"));
    const QStringList all = shownNames(dialog);
    QCOMPARE(all.size(), 1001);
    QCOMPARE(all.at(999), QString("Cow0999"));

    // A typed prefix: the matches only.
    field<QLineEdit>(dialog, "m_Patient")->setText("Cow099");
    QCOMPARE(shownNames(dialog).size(), 10);
    QCOMPARE(shownNames(dialog).first(), QString("Cow0990"));
    // An age filter thins every window; the matches still come in full.
    field<QLineEdit>(dialog, "m_Patient")->setText("");
    field<QLineEdit>(dialog, "m_Age")->setText("1");
    QCOMPARE(shownNames(dialog), QStringList());
    field<QLineEdit>(dialog, "m_Age")
        ->setText(PatientDatabaseManager::formatAgeFromBirthdate(QDate(2020, 1, 15), QDate::currentDate())
                      .section('.', 0, 0));
    QCOMPARE(shownNames(dialog).size(), opened.size());
    // The one match behind the whole herd is found, however many windows
    // the filter reads through.
    QVERIFY(bench.patients.insertPatient(patient("Old", "Smith", "2010-03-01")));
    field<QLineEdit>(dialog, "m_Age")
        ->setText(PatientDatabaseManager::formatAgeFromBirthdate(QDate(2010, 3, 1), QDate::currentDate()));
    QTRY_COMPARE(shownNames(dialog), QStringList({"Old"}));
    field<QLineEdit>(dialog, "m_Age")->setText("");

    // Clear shows the first window again.
    for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
        if (button->text() == "Clear")
            button->click();
    QCOMPARE(shownNames(dialog), opened);

    // Delete of a patient beyond the first window: the list shows what is left.
    field<QLineEdit>(dialog, "m_Patient")->setText("Bel");
    chooseRow(dialog, "Bella");
    for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
        if (button->text() == "Delete")
            button->click();
    QTRY_COMPARE(boxes.last(), QString("Success | Patient deleted!"));
    QCOMPARE(shownNames(dialog), opened);
    QCOMPARE(bench.patients.search({{"Name", "Bella"}}, SqlDatabase::Exact).size(), 0);
    dialog->close();
}

// Clear, a chosen row and a saved edit fill or empty the whole form at
// once: the table is read for what the form says at the end, once, not once
// for each field on the way (each read a search of the whole herd).
void TestPatientDialogs::formFilledOrClearedReadsTheListOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("shown");
    const QStringList opened{"Abby", "Bella", "Bessie"};
    QTest::newRow("Clear after a chosen patient") << "clear" << opened;
    QTest::newRow("a row chosen") << "choose" << QStringList{"Bella"};
    QTest::newRow("an edit saved") << "edit" << QStringList{"Bella"};
}

void TestPatientDialogs::formFilledOrClearedReadsTheListOnce()
{
    QFETCH(QString, action);
    QFETCH(QStringList, shown);
    Bench bench(false);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    for (const Record& record : {patient("Abby", "Jones"), patient("Bella", "Smith"), patient("Bessie", "Smith")})
        QVERIFY(bench.patients.insertPatient(record));
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    dialog->show();
    if (action != "choose")
        chooseRow(dialog, "Bella");
    QCOMPARE(field<QLineEdit>(dialog, "m_Owner")->text(), QString(action == "choose" ? "" : "Smith"));
    QSignalSpy reads(dialog->table()->getTreeView()->model(), &QAbstractItemModel::rowsInserted);
    if (action == "clear") {
        BasePushButton* clear = nullptr;
        for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
            if (button->text() == "Clear")
                clear = button;
        QVERIFY(clear);
        clear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(clear, Qt::Key_Return);
        QCOMPARE(field<QLineEdit>(dialog, "m_Owner")->text(), QString());
    } else if (action == "choose") {
        chooseRow(dialog, "Bella");
        QCOMPARE(field<QLineEdit>(dialog, "m_Owner")->text(), QString("Smith"));
    } else {
        Record edited = patient("Bella", "Smith");
        edited.insert("Rfid", "982000999");
        dialog->handleEditPatient(edited);
        QTRY_COMPARE(boxes.last(), QString("Success | Patient updated."));
        QCOMPARE(field<QLineEdit>(dialog, "m_RFID")->text(), QString("982000999"));
    }
    QCOMPARE(shownNames(dialog), shown);
    QCOMPARE(reads.count(), 1);
    dialog->close();
}

void TestPatientDialogs::examPatientIsProtected()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    QVERIFY(bench.patients.startExam(bench.patients.getLastIdKey().toString()));
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    dialog->show();
    softKey(dialog, 4);
    QTRY_COMPARE(boxes.last(), QString("Cannot delete patient | This patient has an exam in progress!"));
    QVERIFY(dialog->findChild<QDialog*>() == nullptr || !dialog->editDialog());
    dialog->handleEditPatient(patient("Bella", "Smyth"));
    QTRY_COMPARE(boxes.last(), QString("Cannot edit patient | This patient has an exam in progress!"));
    QCOMPARE(bench.patients.listAllItems("keyId").first().value("Owner").toString(), QString("Smith"));
    dialog->close();
}

// A name the manager refuses is refused with its reason; a blank name on
// an edit is refused with a word, the dialog open for the correction; a
// new patient starts from the search terms shown, never from the greyed
// weight of the patient chosen before.
void TestPatientDialogs::refusalsSayWhyAndCreateStartsFromWhatIsShown()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    Record bella = patient("Bella", "Smith");
    bella.insert("Weight", "31.5");
    QVERIFY(bench.patients.insertPatient(bella));
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    dialog->show();
    chooseRow(dialog, "Bella");
    QCOMPARE(field<QLineEdit>(dialog, "m_WeightKg")->text(), QString("31.5"));

    QMetaObject::invokeMethod(dialog, "handleCreateButtonClicked");
    QTRY_VERIFY(dialog->createDialog());
    CreatePatientDialog* create = dialog->createDialog();
    QCOMPARE(field<QLineEdit>(create, "m_Patient")->text(), QString("Bella"));
    QCOMPARE(field<QLineEdit>(create, "m_Owner")->text(), QString("Smith"));
    QCOMPARE(field<QLineEdit>(create, "m_WeightKg")->text(), QString());
    field<QLineEdit>(create, "m_Patient")->setText("a/b");
    create->createButtonClicked();
    QTRY_VERIFY(boxes.last().startsWith(
        "Cannot Create Patient | Failed to add patient to the database.\nThe patient name cannot be used: "));
    QVERIFY(dialog->createDialog());
    field<QLineEdit>(create, "m_Patient")->setText("Daisy");
    create->createButtonClicked();
    QTRY_COMPARE(boxes.last(), QString("Success | New patient added to database!"));
    const auto daisy = bench.patients.search({{"Name", "Daisy"}}, SqlDatabase::Exact);
    QCOMPARE(daisy.size(), 1);
    QCOMPARE(daisy.first().value("Weight").toString(), QString());

    chooseRow(dialog, "Daisy");
    QMetaObject::invokeMethod(dialog, "handleEditButtonClicked");
    QTRY_VERIFY(dialog->editDialog());
    EditPatientDialog* edit = dialog->editDialog();
    field<QLineEdit>(edit, "m_Patient")->setText("  ");
    edit->editButtonClicked();
    QTRY_COMPARE(boxes.last(), QString("Cannot edit patient | Patient name is required"));
    QVERIFY(dialog->editDialog());
    QCOMPARE(bench.patients.search({{"Name", "Daisy"}}, SqlDatabase::Exact).size(), 1);
    dialog->close();
}

void TestPatientDialogs::liteShowsItsOwnButtons()
{
    Bench bench(false);
    auto* dialog = new PatientDatabaseDialog(&bench.kit.window);
    dialog->show();
    QCOMPARE(dialog->getType(), BaseDialog::FullScreen);
    QCOMPARE(barTexts(bench.kit.bar).first(), QString("Scan"));
    QStringList shown;
    for (BasePushButton* button : dialog->findChildren<BasePushButton*>())
        if (button->isVisible())
            shown << button->text();
    for (const char* text : {"Start", "Create", "Edit", "Delete", "End", "Clear", "Add Files"})
        QVERIFY2(shown.contains(text), text);
    // Up and Down from the table leave it at its ends for the button rows.
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    QMetaObject::invokeMethod(dialog, "handleClearButtonClicked");
    BaseTreeView* view = dialog->table()->getTreeView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), QString("Start"));
    dialog->close();
}

void TestPatientDialogs::addFilesMovesIntoThePatientsDayFolder()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(60000);
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    QVERIFY(bench.patients.insertPatient(patient("Max", "Jones")));
    const QString user = bench.userDir();
    const QString clip = makeJpeg(user + "/Unassigned/20260102/still1.jpg");
    // A still as the recorder writes it in its default format.
    const QString png = user + "/Unassigned/20260102/image.png";
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        QImageWriter writer(png, "png");
        writer.setText("Copyright", "Clinic");
        writer.setText("Authors", "Dunlith");
        writer.setText("Description", "MetadataCURRENT_TIME=old`Scaling=1");
        QVERIFY(writer.write(image));
    }
    const QString other = makeJpeg(user + "/exports/still2.jpg");
    QVERIFY(!clip.isEmpty() && !other.isEmpty());

    auto* database = new PatientDatabaseDialog(&bench.kit.window);
    database->show();
    QMetaObject::invokeMethod(database, "handleAddFilesButtonClicked");
    QTRY_VERIFY(database->addFilesDialog() && database->addFilesDialog()->isVisible());
    AddPatientFilesDialog* add = database->addFilesDialog();
    QCOMPARE(barTexts(bench.kit.bar).first(), QString("Move"));
    QCOMPARE(add->ownerBox()->count(), 2);
    add->ownerBox()->setCurrentIndex(add->ownerBox()->findText("Smith"));
    QCOMPARE(add->patientBox()->currentText(), QString("Bella"));

    // The day's folder picked (a PNG still inside), and one still from
    // elsewhere.
    add->handleDirectory(user + "/Unassigned");
    add->handleFile(other);
    QCOMPARE(add->getHighlightedFilesPath().size(), 3);
    softKey(add, 1);
    QTRY_VERIFY(boxes.last().startsWith("Success | Files moved successfully to Bella/Smith."));
    const QString patientDir = user + "/Patients/Bella";
    QVERIFY(QFileInfo(patientDir + "/20260102/still1.jpg").isFile());
    QVERIFY(QFileInfo(patientDir + "/20260102/image.png").isFile());
    QVERIFY(QFileInfo(patientDir + "/still2.jpg").isFile());
    QVERIFY(!QFileInfo::exists(clip));
    QVERIFY(metadataOf(patientDir + "/20260102/still1.jpg").contains("PatientName=Bella"));
    QVERIFY(metadataOf(patientDir + "/still2.jpg").contains("PatientOwner=Smith"));
    // The PNG still carries the patient's pairs, its other texts and pixels.
    QImageReader moved(patientDir + "/20260102/image.png", "png");
    const QString pngPairs = moved.text("Description");
    for (const char* pair : {"PatientName=Bella", "PatientOwner=Smith", "PatientRfid=982000123", "Scaling=1"})
        QVERIFY2(pngPairs.contains(pair), qPrintable(pngPairs));
    QCOMPARE(moved.text("Authors"), QString("Dunlith"));
    QCOMPARE(moved.text("Copyright"), QString("Clinic"));
    QCOMPARE(moved.read().pixel(3, 3), qRgb(10, 20, 30));
    QVERIFY(add->highlightedPaths().isEmpty());

    add->close();
    QTRY_VERIFY(!database->addFilesDialog());
    QCOMPARE(barTexts(bench.kit.bar).first(), QString("Start"));
    database->close();
}

// Over a large database the boxes open with a window of the owners and of
// the chosen owner's patients, and the keys walk past it to the last one.
void TestPatientDialogs::addFilesReadsTheBoxesAsTheyAreWalked()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(60000);
    QVERIFY(addHerd("Cow", 1000));
    QVERIFY(addHerd("Calf", 300, "Owner%1"));
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Ranch")));
    auto* database = new PatientDatabaseDialog(&bench.kit.window);
    database->show();
    QMetaObject::invokeMethod(database, "handleAddFilesButtonClicked");
    QTRY_VERIFY(database->addFilesDialog() && database->addFilesDialog()->isVisible());
    AddPatientFilesDialog* add = database->addFilesDialog();
    BaseComboBox* owners = add->ownerBox();
    BaseComboBox* patients = add->patientBox();
    // The owners in the order of their first patients, a window of them.
    QCOMPARE(owners->currentText(), QString("Ranch"));
    QCOMPARE(owners->itemText(1), QString("Owner0000"));
    QVERIFY2(owners->count() > 20 && owners->count() < 301, qPrintable(QString::number(owners->count())));
    QCOMPARE(patients->currentText(), QString("Cow0000"));
    QVERIFY2(patients->count() > 20 && patients->count() < 1001, qPrintable(QString::number(patients->count())));

    // Select opens the box's list; Down walks it; Select chooses.
    const auto choose = [](BaseComboBox* box, int downs) {
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(box->view()->isVisible());
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Return);
        QTRY_VERIFY(!box->view()->isVisible());
    };
    // The whole herd of the owner, the patient stored last included, with
    // its record.
    choose(patients, 1000);
    QCOMPARE(patients->currentText(), QString("Bella"));
    QCOMPARE(patients->count(), 1001);
    QCOMPARE(patients->currentData(Qt::UserRole).toHash().value("Owner").toString(), QString("Ranch"));

    // Every owner; the last one shows its own patient.
    choose(owners, 300);
    QCOMPARE(owners->currentText(), QString("Owner0299"));
    QCOMPARE(owners->count(), 301);
    QCOMPARE(patients->count(), 1);
    QCOMPARE(patients->currentText(), QString("Calf0299"));
    add->close();
    QTRY_VERIFY(!database->addFilesDialog());
    database->close();
}

void TestPatientDialogs::addFilesRefusals()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    const QString user = bench.userDir();
    const QString inPlace = makeJpeg(user + "/Patients/Bella/20260102/still.jpg");
    const QString twin = makeJpeg(user + "/Unassigned/20260103/still.jpg");
    const QString twin2 = makeJpeg(user + "/Patients/Max/20260103/still.jpg");
    auto* add = new AddPatientFilesDialog("Add Files", BaseDialog::ContentArea, &bench.kit.window);
    add->show();
    add->setAllPatientList(bench.patients.listAllItems("keyId"));
    add->setOwnerBox();

    QMetaObject::invokeMethod(add, "moveButtonClicked");
    QTRY_COMPARE(boxes.last(), QString("No Files Selected | Please, select files and try again!"));

    add->handleFile(inPlace);
    boxes.clear();
    QMetaObject::invokeMethod(add, "moveButtonClicked");
    QTRY_COMPARE(boxes.seen,
                 QStringList({"Invalid File Selection | One or more selected files are already in the "
                              "destination folder.",
                              "Invalid Move Operation | Could not prepare destination paths for the "
                              "selected files."}));
    add->handleFile(inPlace);
    add->handleFile(twin);
    add->handleFile(twin2);
    boxes.clear();
    QMetaObject::invokeMethod(add, "moveButtonClicked");
    QTRY_COMPARE(boxes.seen.size(), 2);
    QVERIFY(boxes.seen.first().startsWith("Duplicated File Name"));
    QVERIFY(!QFileInfo::exists(user + "/Patients/Bella/20260103")); // the made folder is gone again
    QVERIFY(QFileInfo(twin).isFile() && QFileInfo(twin2).isFile());
    QVERIFY(!metadataOf(twin).contains("PatientName"));

    // A clip being recorded among them: refused by name before any file is
    // rewritten or moved.
    const QString clip = user + "/Unassigned/20260105/clip.mp4";
    QVERIFY(QDir().mkpath(QFileInfo(clip).path()));
    {
        QFile file(clip);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'v')) == 4096);
    }
    ClipsInProgress::Hold recording = ClipsInProgress::Instance()->hold(clip);
    add->handleFile(clip);
    boxes.clear();
    QMetaObject::invokeMethod(add, "moveButtonClicked");
    QTRY_COMPARE(boxes.seen,
                 QStringList({"Recording in progress | clip.mp4: still being recorded; try again once "
                              "it is saved"}));
    QVERIFY(!add->metadataDialog());
    QCOMPARE(QFileInfo(clip).size(), 4096);
    QVERIFY(!metadataOf(twin).contains("PatientName"));
    add->handleFile(clip);

    // A patient whose name cannot be a folder.
    add->setAllPatientList({patient("..", "Smith")});
    add->setOwnerBox();
    boxes.clear();
    QMetaObject::invokeMethod(add, "moveButtonClicked");
    QTRY_COMPARE(boxes.seen, QStringList({"Invalid Selected Patient | Please, select a patient!"}));
    add->close();
}

// A rewrite that fails on one file puts back what it wrote into the others
// and moves nothing; the day folders made for the move are removed.
void TestPatientDialogs::failedRewriteRestoresAndMovesNothing()
{
    Bench bench(true);
    BoxAnswerer boxes(BoxAnswerer::Keys, {StaticMessageBox::Yes, StaticMessageBox::Ok});
    Watchdog dog(30000);
    QVERIFY(bench.patients.insertPatient(patient("Bella", "Smith")));
    const QString user = bench.userDir();
    QDir().mkpath(user + "/Patients/Bella");
    const QString good = makeJpeg(user + "/Unassigned/20260104/a.jpg");
    const QString before = metadataOf(good);
    // A still without any metadata cannot take the patient's fields.
    const QString bare = user + "/Unassigned/20260104/b.jpg";
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(bare, "jpeg"));
    auto* add = new AddPatientFilesDialog("Add Files", BaseDialog::ContentArea, &bench.kit.window);
    add->show();
    add->setAllPatientList(bench.patients.listAllItems("keyId"));
    add->setOwnerBox();
    add->handleFile(good);
    add->handleFile(bare);
    QMetaObject::invokeMethod(add, "moveButtonClicked");
    QTRY_COMPARE(boxes.last(), QString("File update failed | Failed to update the file metadata."));
    QTRY_VERIFY(!add->metadataDialog());
    QCOMPARE(metadataOf(good), before);
    QVERIFY(QFileInfo(good).isFile() && QFileInfo(bare).isFile());
    QVERIFY(!QFileInfo::exists(user + "/Patients/Bella/20260104"));
    add->close();
}

void TestPatientDialogs::transferDialogReportsOnce()
{
    Bench bench(true);
    const QString user = bench.userDir();
    QDir().mkpath(user + "/to");
    bench.root.writeFile(QDir(user).filePath("a.txt").mid(bench.root.path().size()), "a");
    struct Case {
        QStringList sources;
        QStringList destinations;
        bool result;
    };
    for (const Case& c : {Case{{}, {}, true}, Case{{user + "/a.txt", user + "/b.txt"}, {user, user, user}, false},
                          Case{{user + "/a.txt"}, {user + "/to"}, true}}) {
        QPointer<TransferFilesDialog> dialog =
            new TransferFilesDialog("Move Files", "Preparing transfer", 0, 100, true, &bench.kit.window);
        QSignalSpy done(dialog.data(), &TransferFilesDialog::sendTransferComplete);
        dialog->show();
        dialog->move(c.sources, c.destinations);
        dialog->move(c.sources, c.destinations); // a second start only warns
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done[0][0].toBool(), c.result);
        QTRY_VERIFY(!dialog);
        QCOMPARE(done.size(), 1);
    }
    QVERIFY(QFileInfo(user + "/to/a.txt").isFile());
    QVERIFY(!QFileInfo::exists(user + "/a.txt"));
}

void TestPatientDialogs::metadataDialogEmptyListAccepts()
{
    Bench bench(true);
    QPointer<MediaMetadataUpdateDialog> dialog =
        new MediaMetadataUpdateDialog("Update Metadata", "Preparing metadata update", 0, 100, &bench.kit.window);
    QCOMPARE(dialog->progressBar()->format(), QString("Metadata update: %p%"));
    QCOMPARE(dialog->size(), QSize(500, 130));
    int accepted = 0;
    QString message;
    int value = 0;
    connect(dialog, &QDialog::accepted, [&] {
        ++accepted;
        message = dialog->messageLabel()->text();
        value = dialog->progressBar()->value();
    });
    dialog->show();
    dialog->updateMediaFiles({}, {{"PatientName", "Bella"}});
    dialog->updateMediaFiles({}, {{"PatientName", "Max"}}); // refused while the first runs
    QTRY_COMPARE(accepted, 1);
    QCOMPARE(value, 100);
    QCOMPARE(message, QString("No files to update"));
    QTRY_VERIFY(!dialog); // deleted once closed
}

QTEST_MAIN(TestPatientDialogs)
#include "tst_patientdialogs.moc"
