// The gestation table menus: species, then the species' tables by name;
// each entry writes its table's ID (or -1 for "None") into the setting
// "GestationTableId", which selects the table through the drawing
// configuration.
#pragma once

#include "gestationTables/GestationTable.h"

#include <QAction>
#include <QMenu>

class CaliperDrawingConfig;

class GestationTableMenuAction : public QAction {
public:
    GestationTableMenuAction(const QString& text, GestationTable table, QObject* parent);
    GestationTable getTable() const { return m_Table; }

private:
    GestationTable m_Table;
};

class GestationTableNameMenu : public QMenu {
public:
    GestationTableNameMenu(const QString& species, CaliperDrawingConfig* config, QWidget* parent = nullptr);
};

class GestationTableSpeciesMenu : public QMenu {
public:
    GestationTableSpeciesMenu(const QString& title, CaliperDrawingConfig* config, QWidget* parent = nullptr);
};
