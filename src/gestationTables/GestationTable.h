// One gestation table: (measurement, value) pairs read from a text file,
// the measurement in whole millimetres, the value in the table's units as
// written, decimals included.
//
// The file, read line by line (UTF-8, CR LF or LF):
//   ID 3
//   NAME "Crown-rump length"
//   SPECIES "Cattle"
//   MEASURES Distance            (None, Distance or Area, any case)
//   UNITS days
//   10 30.5                      (measurement value, value may have decimals)
//   ...
//   90                           (optional open end: the last line only)
// Blank lines among the pairs are skipped. A lookup prints as many decimals
// as the value column's longest fraction has digits.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

class GestationTable {
    Q_GADGET

public:
    enum MeasureType { None = 0, Distance = 1, Area = 2 };
    Q_ENUM(MeasureType)

    // A null path gives the invalid table, which stands for "no table".
    explicit GestationTable(const QString& path = QString());

    bool isValid() const { return m_Valid; }
    int getId() const { return m_Id; }
    QString getName() const { return m_Name; }
    QString getSpecies() const { return m_Species; }
    GestationTable::MeasureType getMeasures() const { return MeasureType(m_Measures); }
    QString getUnits() const { return m_ValueUnits; }
    int getPairCount() const { return m_PairCount; }
    int getPrecision() const { return m_Precision; }

    // The value for a measurement in millimetres, interpolated linearly;
    // "<v" below the first row (v its value), ">v" at or beyond the last
    // full row, "0" for a table without rows.
    QString getValue(float measurement) const;

    void dump() const;

private:
    bool read(const QString& path);
    bool readPair(const QString& line, const QString& path, bool& openEndSeen);
    QString format(double value) const;

    bool m_Valid = false;
    int m_Id = 0;
    QString m_Name;
    QString m_Species;
    int m_Measures = None;
    QString m_ValueUnits;
    int m_PairCount = 0;
    int m_Precision = 0;
    // A value of c_OpenEnd marks the open upper end: a written value has
    // digits only, so it is never negative.
    QList<QPair<int, double>> m_Pairs;

    static constexpr double c_OpenEnd = -1;
};

Q_DECLARE_METATYPE(GestationTable)
