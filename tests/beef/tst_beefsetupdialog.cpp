// The session set-up dialog on a real store: the breeding window the dates
// give and its group cards, the date rows' Set and Clear, the span and
// count steppers, what Start writes (and what it does not write again),
// and the entries Start refuses, answered as the user would.
#include "BeefTestSupport.h"
#include "BoxAnswerer.h"
#include "TestRoot.h"
#include "WindowKeys.h"

#include "beef/BeefWorkflowDb.h"
#include "beef/BeefWorkflowDialog.h"
#include "core/RootPath.h"
#include "input/BaseLineEdit.h"
#include "platform/DevicePaths.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"

#include <QTest>

#include <memory>

using namespace BeefWorkflowTypes;

namespace {

// Stands in for "no date" where a number of days ago is passed. It takes the place of "tomorrow",
// so a future date needs another negative count, as the row with -3 does.
constexpr int c_Unset = -1;

// Everything one test needs, built fresh by each test function and data row. Member order matters:
// root comes before db because the database path is taken from it, and dialog comes last so that
// it is destroyed first. If window went first, it would delete its child dialog, and the
// unique_ptr would then delete it a second time.
struct SetupFixture {
    TestRoot root;
    std::unique_ptr<BeefWorkflowDb> db;
    QWidget window;
    std::unique_ptr<BeefWorkflowDialog> dialog;

    SetupFixture()
        : db(std::make_unique<BeefWorkflowDb>(Quellmar::rootPath(quellmar::c_BeefDatabase)))
    {
        window.resize(1024, 768);
        window.show();
    }
    // May be called again in the same test. The new dialog is built before the old one is
    // destroyed, and widget pointers taken from the old one are then invalid.
    BeefWorkflowDialog* open(const QString& herd = QString(), const QUuid& visit = QUuid(),
                             const BeefKeyIcons& icons = BeefKeyIcons())
    {
        dialog = std::make_unique<BeefWorkflowDialog>(herd, visit, db.get(), &window, icons);
        // The fixture owns the dialog, and tests read its result and visit id after Start has
        // closed it. Deletion on close would leave the unique_ptr dangling.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->show();
        return dialog.get();
    }
    // Rows are counted in findChildren order: 0 is AI, 1 is Bulls intro, 2 is Bulls pulled. A row
    // that does not exist gives null.
    BaseDateTimeEdit* edit(int row) const { return dialog->findChildren<BaseDateTimeEdit*>().value(row); }
    // Positive counts lie in the past and negative ones in the future, so -3 is three days ahead.
    // An unset row is written as 1 January 2000, the value date() reads back as empty.
    void setDaysAgo(int row, int days) const
    {
        edit(row)->setDate(days == c_Unset ? QDate(2000, 1, 1) : QDate::currentDate().addDays(-days));
    }
    QDate date(int row) const { return edit(row)->date() > QDate(2000, 1, 1) ? edit(row)->date() : QDate(); }
    // Finds the nth visible button with exactly this text, or null if there are fewer. The count
    // goes up only for buttons that match both text and visibility. Since the text is read at the
    // time of the call, a button whose text changes also shifts the numbering of the others.
    BasePushButton* button(const QString& text, int nth = 0) const
    {
        int seen = 0;
        for (BasePushButton* b : dialog->findChildren<BasePushButton*>())
            if (b->text() == text && b->isVisibleTo(dialog.get()) && seen++ == nth)
                return b;
        return nullptr;
    }
    // The visible labels' texts, in creation order.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisibleTo(dialog.get()) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    // Matches a label's whole text, not a part of it.
    bool shows(const QString& text) const { return shownTexts().contains(text); }
    // The first BaseLineEdit in the dialog is not a card's name, so card 0 is the second one
    // found.
    BaseLineEdit* nameField(int card) const { return dialog->findChildren<BaseLineEdit*>().value(card + 1); }
};

const QString c_Dash = QStringLiteral(" %1 ").arg(QChar(0x2013));

// The oldest pregnancy comes first: range(30, 21) gives 30, the spaced en dash, then "21 days
// pregnant".
QString range(int max, int min)
{
    return QStringLiteral("%1%2%3 days pregnant").arg(max).arg(c_Dash).arg(min);
}

} // namespace

class TestBeefSetupDialog : public QObject {
    Q_OBJECT

private slots:
    void breedingWindow_data();
    void breedingWindow();
    void dateRowsSetAndClear();
    void steppers();
    void keypadHintDrawsTheKeys();
    void startWritesHerdConfigAndVisit();
    void startRefuses_data();
    void startRefuses();
};

void TestBeefSetupDialog::breedingWindow_data()
{
    // The three date columns are days before today, as setDaysAgo takes them.
    QTest::addColumn<int>("ai");
    QTest::addColumn<int>("intro");
    QTest::addColumn<int>("pulled");
    QTest::addColumn<QString>("window"); // empty: no window
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<bool>("startEnabled");

    const QChar dot(0x00B7);
    // Both ends of the window count, so 30 down to 21 is 30 - 21 + 1 = 10 days. With no pulled
    // date the bottom stays at 21.
    QTest::newRow("bulls in 30 days ago")
        << c_Unset << 30 << c_Unset << range(30, 21) << QString("10 days %1 4 groups").arg(dot)
        << QStringList{"top locked to bulls intro", "bulls still out"} << true;
    // 300 and 250 are both cut to 215, which leaves a single day and therefore a single group.
    QTest::newRow("both dates past the aging limit")
        << c_Unset << 300 << 250 << range(215, 215) << QString("1 days %1 1 groups").arg(dot)
        << QStringList{"top at aging limit", "bottom at aging limit", "WHOLE WINDOW"} << true;
    // An AI date older than the bulls intro moves the top from 90 to 100, and 100 - 45 + 1 gives
    // 56 days.
    QTest::newRow("AI sets the top") << 100 << 90 << 45 << range(100, 45) << QString("56 days %1 4 groups").arg(dot)
                                     << QStringList{"top locked to AI", "bottom locked to bulls pulled"} << true;
    // Ten days ago is under the lower limit, so the bottom is held at 21 and the window is 90 - 21
    // + 1 = 70 days.
    QTest::newRow("pulled 10 days ago") << c_Unset << 90 << 10 << range(90, 21)
                                        << QString("70 days %1 4 groups").arg(dot)
                                        << QStringList{"bottom at aging limit"} << true;
    QTest::newRow("AI after the bulls were pulled leaves no window")
        << 25 << 90 << 30 << QString() << QString() << QStringList{"The window is set. Use + to divide it into groups."}
        << false;
    // Having no window does not by itself disable Start: this row expects it enabled, the one
    // before expects it disabled.
    QTest::newRow("no bulls intro") << 100 << c_Unset << c_Unset << QString() << QString()
                                    << QStringList{"An AI date alone has no bull exposure to divide. Enter Bulls intro "
                                                   "to set up groups."}
                                    << true;
}

void TestBeefSetupDialog::breedingWindow()
{
    QFETCH(int, ai);
    QFETCH(int, intro);
    QFETCH(int, pulled);
    QFETCH(QString, window);
    QFETCH(QString, summary);
    QFETCH(QStringList, notes);
    QFETCH(bool, startEnabled);
    SetupFixture f;
    f.open("North");
    f.setDaysAgo(0, ai);
    // The intro goes in before the pulled date, because the pulled row depends on it.
    f.setDaysAgo(1, intro);
    f.setDaysAgo(2, pulled);
    const QStringList texts = f.shownTexts();
    // Rows without a window check only that the heading is absent; their empty summary is not
    // compared.
    if (window.isEmpty()) {
        QVERIFY2(!texts.contains("BREEDING WINDOW"), qPrintable(texts.join(" | ")));
    } else {
        QVERIFY2(texts.contains(window), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(summary), qPrintable(texts.join(" | ")));
    }
    for (const QString& note : notes)
        QVERIFY2(texts.contains(note), qPrintable(texts.join(" | ")));
    QCOMPARE(f.button("Start Session")->isEnabled(), startEnabled);
}

void TestBeefSetupDialog::dateRowsSetAndClear()
{
    SetupFixture f;
    f.open();
    // Set on an empty AI row: today - 100 days; again (now Clear) empties it.
    BasePushButton* set = f.button("Set", 0);
    // The pointer is kept rather than looked up again, because after this click the button no
    // longer reads "Set".
    set->click();
    QCOMPARE(f.date(0), QDate::currentDate().addDays(-100));
    QCOMPARE(set->text(), QString("Clear"));
    set->click();
    QVERIFY(!f.date(0).isValid());

    // Bulls pulled follows Bulls intro: disabled without it, unset with it,
    // and pulled back to it when it is earlier.
    QVERIFY(!f.edit(2)->isEnabled());
    f.setDaysAgo(1, 90);
    QVERIFY(f.edit(2)->isEnabled());
    // 95 days ago is five days before the intro, so the row is expected to move to 90.
    f.setDaysAgo(2, 95);
    QCOMPARE(f.date(2), QDate::currentDate().addDays(-90));
    f.setDaysAgo(1, c_Unset);
    QVERIFY(!f.date(2).isValid());
    QVERIFY(!f.edit(2)->isEnabled());
    QCOMPARE(f.button("Set", 2) ? f.button("Set", 2)->text() : QString("Set"), QString("Set"));
    // A bulls-intro date in the future is today.
    f.edit(1)->setDate(QDate::currentDate().addDays(3));
    QCOMPARE(f.date(1), QDate::currentDate());
}

// The hint under the dates shows the keys' pictures: Select to edit, and
// while editing the arrows with what they do.
void TestBeefSetupDialog::keypadHintDrawsTheKeys()
{
    SetupFixture f;
    // Makes an icon source that fills whatever size is asked for with one colour. The inner lambda
    // copies the colour because it outlives this call.
    const auto solid = [](QColor colour) {
        return [colour](QSize size) {
            QPixmap pixmap(size);
            pixmap.fill(colour);
            return QIcon(pixmap);
        };
    };
    // The colours tell the keys apart: white is Select, red Up, green Down, blue Left and yellow
    // Right. Black is expected in neither hint.
    const BeefKeyIcons icons{solid(Qt::black), solid(Qt::white), solid(Qt::red),
                             solid(Qt::green), solid(Qt::blue),  solid(Qt::yellow)};
    f.open(QString(), QUuid(), icons);
    // The pictures shown, in the panel's order, by their colour.
    const auto keysShown = [&f] {
        QStringList colours;
        for (QLabel* label : f.dialog->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(f.dialog.get()) || label->pixmap(Qt::ReturnByValue).isNull())
                continue;
            const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
            // Only 16 by 16 pictures count as keys, so other pixmaps in the dialog do not disturb
            // the list. The centre pixel stands for the whole, as each picture is one flat colour.
            if (image.size() == QSize(16, 16))
                colours << QColor(image.pixel(8, 8)).name();
        }
        return colours;
    };
    const QString up = QColor(Qt::red).name(), down = QColor(Qt::green).name(), left = QColor(Qt::blue).name(),
                  right = QColor(Qt::yellow).name(), select = QColor(Qt::white).name();

    // The key press below goes through the window system, so without the tool the test is skipped
    // before any of its checks run.
    if (!windowkeys::available())
        QSKIP("xdotool is not installed");
    QVERIFY(QTest::qWaitForWindowExposed(f.dialog.get()));
    f.dialog->activateWindow();
    QTRY_VERIFY(f.dialog->isActiveWindow());
    f.edit(0)->setFocus();
    QTRY_VERIFY(f.shows("to edit this date."));
    QCOMPARE(keysShown(), QStringList{select});
    QVERIFY(f.shows("Press"));
    // The key's name must not appear as a label of its own, since its picture replaces it.
    QVERIFY(!f.shows("Select"));

    // The key goes to whichever widget has the focus, so the press waits until the date edit
    // really has it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.edit(0)));
    windowkeys::press(Qt::Key_Return); // through the window system on Xvfb
    QTRY_VERIFY(f.shows("to exit edit mode."));
    QCOMPARE(keysShown(), (QStringList{up, down, left, right, select}));
    for (const char* words : {"Up", "Down", "Left", "Right", "Up/Down"})
        QVERIFY2(!f.shows(words), words);
}

void TestBeefSetupDialog::steppers()
{
    SetupFixture f;
    f.open("North");
    f.setDaysAgo(1, 30); // 10 days, four groups of 1, 1, 1 and 7
    const QChar dot(0x00B7);
    QVERIFY(f.shows(QString("10 days %1 4 groups").arg(dot)));
    // The oldest group's "+" grows it until the last group has one day.
    BasePushButton* plus = f.button("+", 1);
    // The group can gain only six days, from 1 to 7, leaving 23, 22 and 21 to the other three.
    // Twenty clicks therefore also prove that it stops there.
    for (int i = 0; i < 20; ++i)
        plus->click();
    QVERIFY2(f.shows("30" + c_Dash + "24 d"), qPrintable(f.shownTexts().join(" | ")));
    QVERIFY(f.shows("21" + c_Dash + "21 d"));
    // The count's "+" stops at four, its "-" at zero.
    f.button("+", 0)->click();
    QVERIFY(f.shows(QString("10 days %1 4 groups").arg(dot)));
    // The button shows the minus sign U+2212; a plain hyphen would find nothing and return null.
    BasePushButton* minus = f.button(QString(QChar(0x2212)), 0);
    // Two clicks more than there are groups, to show that the count does not go below zero.
    for (int i = 0; i < 6; ++i)
        minus->click();
    QVERIFY(f.shows(QString("10 days %1 no groups").arg(dot)));
    QVERIFY(f.shows("The window is set. Use + to divide it into groups."));
    QVERIFY(f.button("Start Session")->isEnabled());
}

void TestBeefSetupDialog::startWritesHerdConfigAndVisit()
{
    SetupFixture f;
    Ranch existing{QUuid(), "North"};
    QVERIFY(f.db->addRanch(existing));
    // The spaces around the name must not create a second herd: the visit has to point to the
    // existing one, and the store must still hold one ranch.
    f.open("  North  ");
    f.setDaysAgo(1, 90);
    f.setDaysAgo(2, 45);
    f.nameField(0)->setText("Early");
    f.button("Start Session")->click();
    const QUuid visitId = f.dialog->getSelectedVisitId();
    QVERIFY(!visitId.isNull());
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    const Visit visit = f.db->fetchVisit(visitId);
    QCOMPARE(visit.RanchId, existing.id);
    QCOMPARE(f.db->fetchRanches().size(), 1);
    // If no configuration were found, value(0) would give a default one, and the comparisons below
    // would fail instead of crashing.
    const SessionConfig config = f.db->fetchSessionConfigs(visit.SessionConfig).value(0);
    QCOMPARE(config.BullsOutDate, QDate::currentDate().addDays(-90));
    QVERIFY(!config.AiDate.isValid());
    // Checked before the at() calls, which need the entries to exist. The first group starts at
    // the window's top, 90, and the fourth ends at its bottom, 45.
    QCOMPARE(config.groups.size(), 6);
    QCOMPARE(config.groups.at(0).name, QString("Early"));
    QCOMPARE(config.groups.at(0).maxDays, 90);
    QCOMPARE(config.groups.at(3).minDays, 45);
    QVERIFY(config.groups.at(3).enabled);

    // The next set-up starts from that configuration with the dates unset;
    // the same entries write no configuration again.
    f.open("North", visitId);
    QVERIFY(!f.date(1).isValid());
    f.setDaysAgo(1, 90);
    f.setDaysAgo(2, 45);
    // The name was typed only in the first set-up, so it must come from the stored configuration.
    QCOMPARE(f.nameField(0)->text(), QString("Early"));
    f.button("Start Session")->click();
    const Visit second = f.db->fetchVisit(f.dialog->getSelectedVisitId());
    QVERIFY(second.isValid());
    QCOMPARE(second.SessionConfig, visit.SessionConfig);
    // Counts the rows in the database file itself, so a duplicate that the visit does not refer to
    // would show up too.
    QCOMPARE(sqlite(Quellmar::rootPath(quellmar::c_BeefDatabase), "SELECT COUNT(*) FROM SessionConfig;"), QString("1"));
}

void TestBeefSetupDialog::startRefuses_data()
{
    // Names fill the cards from the first one on. In the messages, %1 is the date three days
    // ahead, %2 is 80 days ago and %3 is 90 days ago, all filled in by the test.
    QTest::addColumn<QString>("herd");
    QTest::addColumn<int>("ai");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank herd") << "   " << c_Unset << QStringList() << "No herd name provided for new session";
    QTest::newRow("AI in the future without bulls")
        << "North" << -3 << QStringList() << "The AI date (%1) lies in the future.";
    QTest::newRow("AI after bulls intro")
        << "North" << 80 << QStringList() << "The AI date (%2) is after the bulls-intro date (%3).";
    QTest::newRow("reserved name") << "North" << c_Unset << QStringList{"open"}
                                   << "Group name \"open\" is reserved. Pick a different name.";
    // The second card is emptied, not named G2. The clash expected here means that an empty name
    // still counts as G2.
    QTest::newRow("name used twice") << "North" << c_Unset << QStringList{"G2", ""}
                                     << "Group name \"G2\" is used more than once. Group names must be unique.";
    QTest::newRow("vertical bar") << "North" << c_Unset << QStringList{"a|b"}
                                  << "Group name \"a|b\" must not contain the '|' character.";
}

void TestBeefSetupDialog::startRefuses()
{
    QFETCH(QString, herd);
    QFETCH(int, ai);
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    SetupFixture f;
    f.open(herd);
    // Compares with the row's name, so renaming that row would give it bulls dates and change what
    // it tests.
    const bool withBulls = QString(QTest::currentDataTag()) != "AI in the future without bulls";
    if (withBulls) {
        f.setDaysAgo(1, 90);
        f.setDaysAgo(2, 45);
    }
    f.setDaysAgo(0, ai);
    // The cards exist only once the bulls dates have given a window, so the names are filled in
    // after the dates.
    for (int i = 0; i < names.size(); ++i)
        f.nameField(i)->setText(names.at(i));
    // Must exist before the click, because the message box opens while the click is being handled.
    BoxAnswerer boxes;
    f.button("Start Session")->click();
    // Uses replace() because most messages lack some or all of the markers. arg() fills the lowest
    // marker present, so it would put the first date into %2 where %1 is missing.
    const QString expected = QString(message)
                                 .replace("%1", QDate::currentDate().addDays(3).toString("MM/dd/yyyy"))
                                 .replace("%2", QDate::currentDate().addDays(-80).toString("MM/dd/yyyy"))
                                 .replace("%3", QDate::currentDate().addDays(-90).toString("MM/dd/yyyy"));
    QVERIFY2(boxes.saw(expected), qPrintable(boxes.seen.join("\n")));
    // A refusal leaves the dialog open for correction, with no visit selected and none written to
    // the store.
    QVERIFY(f.dialog->isVisible());
    QVERIFY(f.dialog->getSelectedVisitId().isNull());
    QCOMPARE(sqlite(Quellmar::rootPath(quellmar::c_BeefDatabase), "SELECT COUNT(*) FROM Visits;"), QString("0"));
}

QTEST_MAIN(TestBeefSetupDialog)
#include "tst_beefsetupdialog.moc"
