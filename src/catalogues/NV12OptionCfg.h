// One colour conversion of the NV12 frame buffers: a label, the RGB-to-YUV
// and YUV-to-RGB matrices (3x3) and the Y, U, V offsets. The display
// catalogue's "NV12ColorConversion" options are these records, carried in a
// QVariant under the meta type "NV12OptionCfg".
//
// An option is written either with both matrices and the offsets ("rgb2yuv",
// "yuv2rgb", "offsets") or with the luma weights and scales from which both
// are derived ("Kb", "Kr", "Gy", "Guv", "OffsetY", "OffsetUV"). The blocks
// that take the matrices convert every coefficient to fixed point (x 8192),
// so a coefficient form whose divisors are zero (Gy, Guv, 1 - Kb, 1 - Kr or
// Kg = 1 - Kb - Kr) is refused rather than giving infinite coefficients.
#pragma once

#include "utilities/JsonPlog.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QVector>

class NV12OptionCfg {
public:
    using Matrix = QVector<QVector<double>>;

    NV12OptionCfg();
    NV12OptionCfg(const QJsonValue& value, JsonPlog* plog);
    virtual ~NV12OptionCfg() = default;
    NV12OptionCfg(const NV12OptionCfg&) = default;
    NV12OptionCfg& operator=(const NV12OptionCfg&) = default;

    bool isValid() const { return m_Valid; }
    QString getLabel() const { return m_Label; }
    const Matrix& getRGB2YUV() const { return m_Rgb2Yuv; }
    const Matrix& getYUV2RGB() const { return m_Yuv2Rgb; }
    const QVector<int>& getOffsets() const { return m_Offsets; }

    // The record as debug lines (only when the log admits debug).
    void print() const;
    // The same lines, for the dump and its tests.
    QStringList printLines() const;

    // Each removes the keys it has read from `object`.
    bool parseMatrixes(QJsonObject& object, JsonPlog* plog);
    bool parseCoefficients(QJsonObject& object, JsonPlog* plog);

private:
    bool parseMatrix(QJsonObject& object, const QString& key, Matrix& matrix, JsonPlog* plog);

    bool m_Valid = false;
    QString m_Label;
    Matrix m_Rgb2Yuv;
    Matrix m_Yuv2Rgb;
    QVector<int> m_Offsets;
};

Q_DECLARE_METATYPE(NV12OptionCfg)
