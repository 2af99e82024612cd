// The probe singleton: scan state, formats and the probe scripts.
//
// Partial: this holds what the settings framework uses of it (the attached
// probe's name, the auto-apply-format flag, scan-state changes, format
// application, idle-detection reset, angle compounding and the script
// package's version). The script engine and the probe EEPROM are not here
// yet, so until they are the hardware operations report failure rather
// than pretend to succeed. The operations are virtual so that tests put a
// recording probe in place with setInstance().
#pragma once

#include "settings/ProbeControl.h"
#include "core/Singleton.h"

#include <QObject>
#include <QRect>
#include <QString>

class Probe : public QObject, public ProbeControl, public quellmar::Singleton<Probe> {
    Q_OBJECT

public:
    // The scan states the settings framework moves acquisition to.
    enum ScanState {
        Update = 2,
        Run = 3
    };
    Q_ENUM(ScanState)

    // Instance(): built on first use, on the GUI thread.

    ~Probe() override;

    // The connected probe's name from its memory; empty without one.
    QString getAttachedProbe() override;
    virtual bool applyFormat();
    virtual bool setState(ScanState state, bool announce);
    virtual bool resetIdleDetection();
    // The settings' restart after a probe, user or exam-type change.
    bool restartScan(Restart reason) override;
    // 0 on success, -1 on failure; no angles switches compounding off.
    int setAngleCompounding(float* angles, int count) override;
    virtual QString getLuaVersion();
    virtual bool getLuaReady() const;
    virtual void attachCurrentProbe(const QRect& activeArea);

    bool getAutoApplyFormat() const override { return m_AutoApplyFormat; }
    void setAutoApplyFormat(const bool& on) override { m_AutoApplyFormat = on; }

signals:
    void probeChanged(const QString& name);
    void scanStateChanged(const Probe::ScanState& state);

protected:
    Probe();

private:
    friend class quellmar::Singleton<Probe>;
    static Probe* createInstance() { return new Probe(); }
    bool m_AutoApplyFormat = true;
};
