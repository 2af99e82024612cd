// The gestation tables of one directory ("*.txt", by name) and the active
// one, chosen by its identifier through the setting "GestationTableId".
//
// A QObject only so that holders can watch its lifetime (QPointer): the set
// goes with the measurement state that built it, the drawing configuration
// that refers to it may outlive that.
#pragma once

#include "gestationTables/GestationTable.h"

#include <QDir>
#include <QList>
#include <QObject>
#include <QStringList>

class GestationTables : public QObject {
    Q_OBJECT

public:
    explicit GestationTables(QDir dir, QObject* parent = nullptr);

    // Distinct species in table order (case matters).
    QStringList speciesNames() const;
    // Names of the species' tables in table order; an empty species lists all.
    QStringList tableNames(const QString& species) const;
    // The first table with that name (and species, unless empty); the
    // invalid table when none fits or name is null.
    GestationTable getTable(const QString& species, const QString& name) const;
    const QList<GestationTable>& tables() const { return m_Tables; }

    void setActiveTable(const QString& species, const QString& name);
    // A negative id clears the active table (true); a known id makes its
    // first table active (true); an unknown one leaves the active table as it
    // was and gives false, so the setting refusing the value stays in step.
    bool setActiveTable(int id);
    // Never null; points into the set and follows every change.
    GestationTable* activeTable() { return &m_ActiveTable; }

private:
    QList<GestationTable> m_Tables;
    GestationTable m_ActiveTable;
};
