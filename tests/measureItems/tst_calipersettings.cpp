// The shipped caliper catalogue over a drawing configuration: the gestation
// table setting selects tables by their file's ID and refuses unknown ones,
// the colour settings refuse what names no colour, and the gestation menus
// list the tables and write the setting.
#include "LogCapture.h"
#include "TestRoot.h"

#include "catalogues/CaliperSettingsFactory.h"
#include "gestationTables/GestationTables.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/GestationTableMenus.h"
#include "settings/Settings.h"

#include <QDir>
#include <QTest>

// Runs the shipped caliper settings catalogue against a real CaliperDrawingConfig and gestation
// tables read from files the tests write themselves. Both tests build in the same order: table
// files in a TestRoot, the tables, the config that points at them, then the Settings, whose
// factory gets the config. A value set through the settings is then checked where it lands, in the
// config or as the active table. The second test comes in from the menus instead, and so also
// needs the process-wide Settings instance.
class TestCaliperSettings : public QObject {
    Q_OBJECT

private slots:
    void catalogueDrivesTheConfiguration();
    void menusListAndChooseTables();
};

namespace {

QByteArray table(int id, const char* name, const char* species)
{
    // The first arg() fills %1; the two-argument arg() then fills %2 and %3 in one pass, so a
    // marker inside the name would not be replaced by the species.
    return QStringLiteral("ID %1\nNAME \"%2\"\nSPECIES \"%3\"\nMEASURES Distance\nUNITS days\n10 30\n20 40\n")
        .arg(id)
        .arg(QLatin1String(name), QLatin1String(species))
        .toUtf8();
}

QString shippedCatalogue()
{
    return TestRoot::stagedResources() + QStringLiteral("/json/caliperSettings.jsonc");
}

} // namespace

void TestCaliperSettings::catalogueDrivesTheConfiguration()
{
    TestRoot root;
    // writeFile() gives the path of the file; path() cuts off its name, because the tables are
    // read from a folder.
    const QString dir = QFileInfo(root.writeFile(QStringLiteral("/tables/a.txt"), table(4, "CRL", "Cattle"))).path();
    GestationTables tables{QDir(dir)};
    CaliperDrawingConfig config(&tables);
    Settings settings{Settings::Environment()};
    // Capturing starts before the load, so that errors logged while the catalogue is read are
    // caught as well as a false result.
    LogCapture log;
    QVERIFY(settings.loadSettings(shippedCatalogue(), std::make_unique<CaliperSettingsFactory>(&config)));
    QCOMPARE(log.messagesAt(qlog::error), QStringList());
    // Compared with the setting rather than a number, so the catalogue's default size can change
    // without touching this test.
    QCOMPARE(config.getFont().pixelSize(), settings.getSetting(QStringLiteral("CaliperFontSize"))->get());

    SettingsObject* tableId = settings.getSetting(QStringLiteral("GestationTableId"));
    QCOMPARE(tableId->set(4), SettingsObject::SET_SUCC);
    QCOMPARE(tables.activeTable()->getId(), 4);
    // The only file has ID 4, so 7 is refused, and the refusal must leave both the setting and the
    // active table at 4.
    QVERIFY(tableId->set(7) != SettingsObject::SET_SUCC); // no such table
    QCOMPARE(tableId->get(), 4);
    QCOMPARE(tables.activeTable()->getId(), 4);
    // No table has ID -1, yet it is accepted: it means no table. activeTable() can still be
    // dereferenced then and answers with an invalid table.
    QCOMPARE(tableId->set(-1), SettingsObject::SET_SUCC);
    QVERIFY(!tables.activeTable()->isValid());

    SettingsObject* hover = settings.getSetting(QStringLiteral("CaliperHoverColor"));
    QVERIFY(hover->set(QVariant(QStringLiteral("not a colour"))) != SettingsObject::SET_SUCC);
    // The refused text must leave the colour that was there before.
    QCOMPARE(config.getModeColor(CaliperDrawingConfig::Hover), QColor(Qt::darkGreen));
    QCOMPARE(hover->set(QVariant(QStringLiteral("#123456"))), SettingsObject::SET_SUCC);
    // Two hex digits for each channel: red 0x12, green 0x34, blue 0x56.
    QCOMPARE(config.getModeColor(CaliperDrawingConfig::Hover), QColor(0x12, 0x34, 0x56));

    QCOMPARE(settings.set(QStringLiteral("CaliperDistanceUnits"), 1, true), Settings::SUCCESS);
    QCOMPARE(config.getDistanceUnits(), CaliperDrawingConfig::mm);
    QCOMPARE(settings.set(QStringLiteral("QuickMeasure"), 1, true), Settings::SUCCESS);
    QVERIFY(config.getQuickMeasure());
}

void TestCaliperSettings::menusListAndChooseTables()
{
    TestRoot root;
    // The file order puts CRL before Aorta and the species differ in the case of their first
    // letter, so the sorted lists expected below cannot come from file order alone.
    root.writeFile(QStringLiteral("/tables/a.txt"), table(1, "CRL", "Cow"));
    root.writeFile(QStringLiteral("/tables/b.txt"), table(2, "BPD", "bovine"));
    const QString dir = QFileInfo(root.writeFile(QStringLiteral("/tables/c.txt"), table(3, "Aorta", "Cow"))).path();
    GestationTables tables{QDir(dir)};
    CaliperDrawingConfig config(&tables);
    Settings settings{Settings::Environment()};
    QVERIFY(settings.loadSettings(shippedCatalogue(), std::make_unique<CaliperSettingsFactory>(&config)));
    // The menu is handed only the config, so the settings it writes to are reached through this
    // instance.
    Settings::setInstance(&settings);

    {
        // The inner block ends the menu's life before the instance is cleared below.
        GestationTableSpeciesMenu menu(QStringLiteral("Gestation Table"), &config);
        QStringList entries;
        for (QAction* action : menu.actions())
            entries << action->text();
        // Sorted with case: capitals first.
        QCOMPARE(entries, (QStringList{QStringLiteral("None"), QStringLiteral("Cow"), QStringLiteral("bovine")}));
        // Index 0 is "None", so 1 is "Cow". menu() is null for an action without a submenu, hence
        // the check before it is used.
        QMenu* cow = menu.actions()[1]->menu();
        QVERIFY(cow);
        QStringList names;
        for (QAction* action : cow->actions())
            if (!action->isSeparator() && action->isEnabled())
                names << action->text();
        QCOMPARE(names, (QStringList{QStringLiteral("Aorta"), QStringLiteral("CRL")}));

        // The last entry is CRL because the names are sorted; its file has ID 1.
        cow->actions().last()->trigger(); // CRL
        QCOMPARE(settings.getSetting(QStringLiteral("GestationTableId"))->get(), 1);
        QCOMPARE(tables.activeTable()->getName(), QStringLiteral("CRL"));
        menu.actions().first()->trigger(); // None
        QCOMPARE(settings.getSetting(QStringLiteral("GestationTableId"))->get(), -1);
        QVERIFY(!tables.activeTable()->isValid());
    }
    // The settings object is local, so the global pointer must be cleared before it goes out of
    // scope.
    Settings::setInstance(nullptr);
}

QTEST_MAIN(TestCaliperSettings)
#include "tst_calipersettings.moc"
