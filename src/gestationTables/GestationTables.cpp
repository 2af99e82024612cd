/*
 * Loads the valid tables once, in the constructor, and searches them linearly in load order, so
 * the first match wins where names or identifiers repeat. The active table is a copy in
 * m_ActiveTable: a new choice overwrites its contents, while the address from activeTable() stays
 * the same.
 */
#include "gestationTables/GestationTables.h"

#include "core/Log.h"

GestationTables::GestationTables(QDir dir, QObject* parent)
    : QObject(parent)
{
    const QStringList files =
        dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
    for (const QString& file : files) {
        GestationTable table(dir.absolutePath() + QLatin1Char('/') + file);
        if (table.isValid())
            m_Tables.append(table);
    }
}

QStringList GestationTables::speciesNames() const
{
    QStringList names;
    for (const GestationTable& table : m_Tables)
        if (!names.contains(table.getSpecies()))
            names.append(table.getSpecies());
    return names;
}

QStringList GestationTables::tableNames(const QString& species) const
{
    QStringList names;
    for (const GestationTable& table : m_Tables)
        if (species.isEmpty() || table.getSpecies() == species)
            names.append(table.getName());
    return names;
}

GestationTable GestationTables::getTable(const QString& species, const QString& name) const
{
    // A null string compares equal to an empty one, so without this check a null name could match
    // a table whose name is empty.
    if (name.isNull())
        return GestationTable();
    for (const GestationTable& table : m_Tables)
        if (table.getName() == name && (species.isEmpty() || table.getSpecies() == species))
            return table;
    return GestationTable();
}

void GestationTables::setActiveTable(const QString& species, const QString& name)
{
    LOGD << "Set active table: " << species << ", " << name;
    // A name that is not found clears the active table, unlike an unknown id, which keeps it.
    m_ActiveTable = getTable(species, name);
}

bool GestationTables::setActiveTable(int id)
{
    // The ID pattern accepts digits only, so a negative id cannot belong to a loaded table.
    if (id < 0) {
        LOGD << "Set active table: None";
        m_ActiveTable = GestationTable();
        return true;
    }
    for (const GestationTable& table : m_Tables) {
        if (table.getId() == id) {
            LOGD << "Set active table: " << table.getSpecies() << ", " << table.getName();
            m_ActiveTable = table;
            return true;
        }
    }
    LOGW << "Set active table: Invalid";
    return false;
}
