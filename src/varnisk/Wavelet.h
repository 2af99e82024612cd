// The wavelet stage (window 0x600000, 0xF0008 bytes): a six-level wavelet
// decomposition, each level with its own four 16-tap filters, band
// thresholds and edge parameters, then synthesis. Holds the library of
// named filter sets read from the coefficient file at construction; an
// unreadable or empty file leaves the stage unmade (and the IP not ready).
#pragma once

#include "platform/MappedWindow.h"
#include "varnisk/WaveletFilter.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVector>

class CtrlVarnisk;
class QTextStream;
class WaveletLevelCfg;
class WaveletOptionCfg;

class Wavelet : public QObject {
    Q_OBJECT

public:
    static constexpr int c_LevelCount = 6;

    static Wavelet* create(int fd, CtrlVarnisk* owner);
    ~Wavelet() override;

    bool isValid() const { return m_Valid; }
    int getLevelCount() const { return c_LevelCount; }
    // Null outside 0..5.
    WaveletLevelCfg* getLevelConfig(int level) const;

    // "Control" bits 0..2: the active levels while enabled, 0 while disabled.
    bool setEnabled(bool enable);
    bool isEnabled() const { return m_Enabled; }
    // 0..6; reaches the hardware only while enabled.
    bool setActiveLevels(int count);
    int getActiveLevels() const { return m_ActiveLevels; }
    // "Debug" bit 16.
    bool setSynthesisDisabled(bool disable);
    bool isSynthesisDisabled() const;

    QStringList getFilterNames() const { return m_Filters.keys(); }
    // The first name (in name order) whose taps equal the level's registers.
    QString getFilterName(const int& level) const;
    bool setFilter(const int& level, const QString& name);
    // Levels, thresholds and edge parameters of an option, then enabled.
    bool applyConfig(const WaveletOptionCfg& cfg);
    bool loadFilters(QString path);

    void dump(QTextStream& stream, int indent, int width);

    // The shipped coefficient file (below the root).
    static QString coefficientFile();

private:
    Wavelet(int fd, CtrlVarnisk* owner);
    void writeLevelCount(int count);

    CtrlVarnisk* m_Owner;
    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
    bool m_Enabled = false;
    int m_ActiveLevels = 0;
    QVector<WaveletLevelCfg*> m_Levels; // owned
    QMap<QString, WaveletFilter> m_Filters;
};
