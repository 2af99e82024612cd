/*
 * Builds a two-level menu, species first and then the names of their tables, both sorted with case
 * counted. Choosing an entry only writes an id to the settings and touches neither the
 * configuration nor the table set. The lists are read once, while the menus are built, so later
 * changes to the tables need a new menu.
 */
#include "measureItems/GestationTableMenus.h"

#include "gestationTables/GestationTables.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "settings/Settings.h"

GestationTableMenuAction::GestationTableMenuAction(const QString& text, GestationTable table, QObject* parent)
    : QAction(text, parent)
    , m_Table(table)
{
    SettingsObject* setting = Settings::Instance()->getSetting(SettingName::GestationTableId);
    // Without the setting the entry still appears, but choosing it does nothing.
    if (!setting)
        return;
    connect(this, &QAction::triggered, this,
            [this, setting]() { setting->set(m_Table.isValid() ? m_Table.getId() : -1); });
}

GestationTableNameMenu::GestationTableNameMenu(const QString& species, CaliperDrawingConfig* config, QWidget* parent)
    : QMenu(species, parent)
{
    // With no table set the menu holds just its heading.
    GestationTables* tables = config ? config->getGestationTables() : nullptr;
    QStringList names = tables ? tables->tableNames(species) : QStringList();
    names.sort(Qt::CaseSensitive);
    QAction* heading = addAction(species);
    heading->setEnabled(false);
    addSeparator();
    for (const QString& name : qAsConst(names)) {
        const GestationTable table = tables->getTable(species, name);
        if (table.isValid())
            addAction(new GestationTableMenuAction(name, table, this));
    }
}

GestationTableSpeciesMenu::GestationTableSpeciesMenu(const QString& title, CaliperDrawingConfig* config,
                                                     QWidget* parent)
    : QMenu(title, parent)
{
    GestationTables* tables = config ? config->getGestationTables() : nullptr;
    QStringList species = tables ? tables->speciesNames() : QStringList();
    species.sort(Qt::CaseSensitive);
    // The default table is invalid, so choosing this entry stores -1.
    addAction(new GestationTableMenuAction(QStringLiteral("None"), GestationTable(), this));
    for (const QString& name : qAsConst(species))
        addMenu(new GestationTableNameMenu(name, config, this));
}
