// One option of the scan setting "Wavelet": a label and, per active level,
// the filter set's name, the band thresholds and modes and the edge
// parameters. Parsed from the option's JSON object; applied by
// Wavelet::applyConfig.
#pragma once

#include "varnisk/WaveletLevelCfg.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

class JsonPlog;

class WaveletOptionCfg {
public:
    struct LevelCfg {
        QString filter;
        int edgePreserveThreshold = -1;
        int edgeEnhanceThreshold = -1;
        int edgeEnhanceCoefficient = 0;
        int lhThreshold = 0;
        int hlThreshold = 0;
        int hhThreshold = 0;
        WaveletLevelCfg::ThresholdMode lhMode = WaveletLevelCfg::Hard;
        WaveletLevelCfg::ThresholdMode hlMode = WaveletLevelCfg::Hard;
        WaveletLevelCfg::ThresholdMode hhMode = WaveletLevelCfg::Hard;
    };

    WaveletOptionCfg();
    // Problems go to `problems` (may be null); the record is valid only
    // when the whole option parsed.
    WaveletOptionCfg(const QJsonValue& value, JsonPlog* problems);
    virtual ~WaveletOptionCfg();
    WaveletOptionCfg(const WaveletOptionCfg&) = default;
    WaveletOptionCfg& operator=(const WaveletOptionCfg&) = default;

    bool isValid() const { return m_Valid; }
    QString getLabel() const { return m_Label; }
    int getActiveLevels() const { return m_Levels.size(); }

    // Out of range (level, or LL): a null name, -1, Hard.
    QString getFilter(const int& level) const;
    int getBandThreshold(const int& level, const WaveletLevelCfg::Band& band) const;
    WaveletLevelCfg::ThresholdMode getBandThresholdMode(const int& level, const WaveletLevelCfg::Band& band) const;
    int getEdgePreserveThreshold(const int& level) const;
    int getEdgeEnhanceThreshold(const int& level) const;
    int getEdgeEnhanceCoefficient(const int& level) const;

    // Appends the level on success.
    bool parseLevelConfig(const QJsonObject& object, JsonPlog* problems);

private:
    const LevelCfg* level(int index) const;

    bool m_Valid = false;
    QString m_Label;
    QList<LevelCfg> m_Levels;
};

Q_DECLARE_METATYPE(WaveletOptionCfg)
