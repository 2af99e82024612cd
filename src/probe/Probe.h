// The probe singleton: the one object through which the system scans. It
// owns the Lua state in which the probe scripts run (every probe-specific
// decision is theirs) and keeps what the user interface needs: whether a
// probe is attached, the image format, the B-mode values, the scan state
// with idle mode, and the probe's identity.
//
// Every call into the scripts is a protected call of a global function
// whose first result is a code; it means success only when it equals
// ERROR_CODES.SUCCEEDED. A failing script never throws into the
// application: the operation logs and reports failure.
#pragma once

#include "core/ProbeFormat.h"

#include "core/Singleton.h"
#include "settings/ProbeControl.h"

#include <QDir>
#include <QObject>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class AFE5832;
class BeFo;
class Encrypt;
class FocusArrowItem;
class Host;
class IdleDetector;
class Proc;
class ProbeIdleParams;
class QThread;
class Scan;
class TX7516;
struct lua_State;

class Probe : public QObject, public ProbeControl, public quellmar::Singleton<Probe> {
    Q_OBJECT

public:
    enum ScanState { DeepPowerDown = 0, Freeze = 1, Update = 2, Run = 3, RunIdle = 4 };
    Q_ENUM(ScanState)
    enum FreqProfile { Pen = 0, Gen = 1, Res = 2 };
    Q_ENUM(FreqProfile)
    enum LineDensity { Low = 0, High = 1 };
    Q_ENUM(LineDensity)
    enum ScanDir { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
    Q_ENUM(ScanDir)
    enum Alignment { Center = 0, Left = 1, Right = 2 };
    Q_ENUM(Alignment)

    // The position of the caller, for checkProc's log line.
    struct Location {
        const char* file;
        const char* function;
        int line;
        static constexpr Location current(const char* file = __builtin_FILE(),
                                          const char* function = __builtin_FUNCTION(), int line = __builtin_LINE())
        {
            return Location{file, function, line};
        }
    };

    // Instance(): built on first use, on the GUI thread.
    ~Probe() override;

    // The R5 idle detector: the processing block's exchange unless another
    // (not owned) is handed in; without one every idle-detector request
    // fails through checkProc.
    void setIdleDetector(IdleDetector* detector) { m_IdleDetector = detector; }

    // The transmit-focus arrow over the image. The overlay layer above draws
    // it, so the shell hands in its maker; the arrow is made on the first
    // call, with the probe as its owner (its QObject parent: whoever shows
    // it takes it out of its scene before the scene goes), and follows
    // txFocusChanged. Null without a maker.
    using FocusIndicatorMaker = std::function<FocusArrowItem*(Probe* probe)>;
    void setFocusIndicatorMaker(FocusIndicatorMaker maker) { m_FocusIndicatorMaker = std::move(maker); }
    FocusArrowItem* getFocusIndicator();

    // Construction and the scripts.
    virtual bool getLuaReady() const;
    bool checkModules();
    bool checkProc(const Location& location = Location::current()) const;
    static void plogLua(const int& level, const QString& file, const QString& function, const int& line,
                        const QString& message, const bool& strip);
    QDir getScriptDir() const { return m_ScriptDir; }

    // Identity and attachment.
    QString getAttachedProbe() override;
    bool updateProbeEeprom(const QString& name);
    // The EEPROM's name record is 32 bytes: the name's UTF-8 bytes, a line
    // feed and at least one zero byte, so a name has at most 30 bytes.
    static constexpr int c_EepromRecordBytes = 32;
    static bool fitsEepromRecord(const QString& name) { return name.toUtf8().size() + 1 < c_EepromRecordBytes; }
    int attachProbe(const QString& name, const QRect& activeArea);
    virtual int attachCurrentProbe(const QRect& activeArea);
    int detachProbe();
    bool isProbeAttached() const { return m_ProbeAttached; }
    virtual QString getLuaVersion();
    int getCurvedArray() const { return m_CurvedArray; }
    void setCurvedArray(int curved) { m_CurvedArray = curved; }

    // Format.
    ProbeFormat getFormat() const { return m_CurrentFormat; }
    int getScaling() const;
    QRectF getActiveAreaRect() const;
    bool getAutoApplyFormat() const override { return m_AutoApplyFormat; }
    void setAutoApplyFormat(const bool& on) override { m_AutoApplyFormat = on; }
    virtual bool applyFormat();
    bool applyFormatChange();
    bool setActiveArea(const QRect& area);
    int setAngleCompounding(float* angles, int count) override;
    QString formatDepthString() const;
    QString formatFreqString() const;
    QString formatFrameRateString() const;
    void refreshFormatInfo();

    // B-mode format values and parameters.
    int setFormatBM(const int& id, const int& value);
    int setParamBM(const int& id, const int& value);
    bool setLuaFormatBM(const QString& name, const int& value);
    bool setLuaFormatBM(const QString& name, const QVariant& value);
    bool setLuaParamBM(const QString& name, const int& value);
    bool setDepth(const float& depthCm);
    bool setScanDir(const Probe::ScanDir& dir);
    bool setExtFov(const int& value);
    bool setTHI(const int& value);
    bool setAlignment(const Probe::Alignment& alignment);
    bool setBeamSynth(const int& value);
    bool setMinFrate(const int& value);
    bool setMaxFrate(const int& value);
    bool setFreqProfile(const Probe::FreqProfile& profile);
    bool setLineDensity(const Probe::LineDensity& density);
    bool setGain(const int& gainDb);
    bool setNearGain(const int& gainDb);
    bool setFarGain(const int& gainDb);
    bool setMaxGain(const int& value);
    // The focus in millimetres to the scripts ("TX_FOCUS", value x 10); once
    // they take it and the arrow exists, txFocusChanged(value / 100.0).
    bool setTxFocus(const int& value);
    bool setTgc(const int& index, const int& value);
    bool setEnhance(const int& value);
    bool setSoundVel(const int& value);
    bool setProcPersistence(const int& value);

    // Scan state and idle mode.
    ScanState getState() const { return m_ScanState; }
    virtual bool setState(ScanState state, bool emitSignal);
    bool enableAcquisition();
    void enterDeepPowerDown();
    bool freeze(const bool& on);
    bool setIdleParams(const ProbeIdleParams& params);
    bool setIdleFrameRate(const int& rate);
    bool setIdleDetectionEnabled(const int& value);
    bool setIdleDetectionThreshold(const int& threshold);
    bool setIdleDetectionFramesIdle(const int& frames);
    bool setIdleDetectionFramesAnatomy(const int& frames);
    void syncR5IdleCaptureMode();
    virtual bool resetIdleDetection();
    bool restartScan(Restart reason) override;
    const ProbeIdleParams& getNormalParams() const { return *m_NormalParams; }
    bool getIdleParamsApplied() const { return m_IdleParamsApplied; }

    static int fromScanState(int acqState);
    static int toScanState(ScanState state);

public slots:
    void changeIdleState(const bool& idle);
    void changeConnectionStatus(const bool& connected);
    void setAcquisitionEnabled();
    void setDeepPowerDownEnabled();
    // The scan converter's bounding polygon of the new format.
    void updateBoundingPoly(const QPolygonF& poly);

signals:
    void probeChanged(const QString& name);
    void formatChanged(const ProbeFormat& format);
    void depthChanged(const QString& depth);
    void freqChanged(const QString& freq);
    void frameRateChanged(const QString& frate);
    void activeAreaChanged(const QRectF& area, const Probe::ScanDir& dir);
    void gainChanged(const QString& gain);
    void nearGainChanged(const QString& nearGain);
    void farGainChanged(const QString& farGain);
    void idleStatusChanged(const bool& idle);
    void scanStateChanged(const Probe::ScanState& state);
    // Acquisition could not be started or put back (a plugged-in probe
    // that could not be attached, the front end refused Run, or a restart
    // after a settings change failed): the text says so in the operator's
    // words, so that a still or black image is explained.
    void acquisitionFailed(const QString& text);
    // The transmit focus as the focus arrow takes it (value / 100).
    void txFocusChanged(double focus);

protected:
    Probe();

private:
    // Sets a gain of the scripts (false, logged as the gain name says, when
    // it is refused); changed, when given, then says "<prefix> <dB>dB".
    // Hands a setting of the idle detection to the R5 through push: false
    // without the processor, or when the R5 rejects it (logged as
    // "<rejected> — settings tracker will roll back").
    bool pushIdleDetection(const std::function<bool()>& push, const QString& rejected);
    bool setGainParameter(const char* parameter, const char* name, int gainDb,
                          void (Probe::*changed)(const QString&) = nullptr, const char* prefix = nullptr);
    friend class quellmar::Singleton<Probe>;
    static Probe* createInstance() { return new Probe(); }

    void openScripts() const;
    // Waits for the deciphering and opens the scripts, once; every use of
    // the Lua state or the package calls it first.
    void awaitScripts() const;
    bool checkBitstream() const;
    // One protected call of the global function name. pushArguments pushes
    // the arguments and returns their count; readResults, when given, runs
    // with the results on the stack (the code at -results). Returns false
    // and sets error when the call raised; code is empty when the first
    // result is no number.
    struct CallResult {
        bool called = false;
        QString error;
        bool hasCode = false;
        long long code = 0;
    };
    CallResult callScript(const char* name, const std::function<int(lua_State*)>& pushArguments, int results = 1,
                          const std::function<void(lua_State*)>& readResults = nullptr);
    bool isSucceeded(const CallResult& result);
    // A call with the checks every caller makes: a call that raised is
    // logged as callFailure (default "Failed to call <name>: ") and its
    // error, a result that is no success as codeFailure, with the code
    // unless withCode is false. Success is the script's SUCCEEDED, or 0
    // for the functions that answer 0 (SetActiveArea).
    struct ScriptCall {
        const char* name = nullptr;
        std::function<int(lua_State*)> arguments;
        QString codeFailure;
        QString callFailure;
        bool withCode = true;
        bool zeroIsSuccess = false;
        int results = 1;
        std::function<void(lua_State*)> readResults;
    };
    bool runScript(const ScriptCall& call, long long* code = nullptr);
    // SetFormatBM and SetParamBM: the id and one value.
    static ScriptCall bmCall(const char* name, int id, const std::function<void(lua_State*)>& pushValue);
    // global[key] converted like a result code (0 when missing).
    long long globalNumber(const char* table, const QString& key);
    void setDetectorForScanning();
    // A return to Run while the idle parameters are still in the format (a
    // stop during idle mode): the operator's parameters go back first.
    void leaveIdleParamsForRun();
    // An idle-mode switch whose format failed: scanning goes on in the
    // state before it (previous: Run or RunIdle), and the operator is told.
    void resumeAfterAFailedIdleSwitch(ScanState previous);
    QString findEepromFile();

    Scan* m_Scan = nullptr;
    BeFo* m_BeFo = nullptr;
    Host* m_Host = nullptr;
    Proc* m_Proc = nullptr;
    TX7516* m_Pulser = nullptr;
    AFE5832* m_Afe = nullptr;
    FocusArrowItem* m_FocusIndicator = nullptr; // a child of the probe
    FocusIndicatorMaker m_FocusIndicatorMaker;
    IdleDetector* m_IdleDetector = nullptr; // m_ProcDetector or one handed in
    std::unique_ptr<IdleDetector> m_ProcDetector;

    // Why the last enableAcquisition failed, in the operator's words.
    QString m_AcquisitionFailure;
    int m_CurvedArray = 0;
    QDir m_ScriptDir;
    bool m_ProbeAttached = false;
    // The script package is deciphered on a thread of its own from the
    // construction on (two outside programs, some tens of milliseconds),
    // while the rest of the system is built; the first use of the scripts
    // waits for it and opens the Lua state. Mutable: a const question
    // (getLuaReady) may be that first use.
    mutable lua_State* m_Lua = nullptr;
    mutable bool m_ScriptsReady = false;
    mutable std::unique_ptr<Encrypt> m_Package;
    mutable std::unique_ptr<QThread> m_Preparing; // until the first use
    mutable std::shared_ptr<std::unique_ptr<Encrypt>> m_Prepared; // the thread's result
    QString m_EepromPath;

    ProbeFormat m_CurrentFormat;
    ProbeFormat m_PendingFormat;
    QRectF m_RequestedActiveArea{0, 0, 1024, 768};
    bool m_AutoApplyFormat = true;
    ScanDir m_ScanDir = TopLeft;
    QVariant m_DepthValue;
    QVariant m_FreqValue;
    QVariant m_ShownDepth;
    QVariant m_ShownFreq;
    int m_ShownFrameRate = 0;

    std::unique_ptr<ProbeIdleParams> m_IdleParams;
    std::unique_ptr<ProbeIdleParams> m_NormalParams;
    bool m_IdleParamsApplied = false;
    bool m_IdleDetectionEnabled = true;
    int m_NllThreshold = 1500;
    ScanState m_ScanState = DeepPowerDown;
};

// The three values idle mode changes, with which of them were set.
class ProbeIdleParams {
public:
    ProbeIdleParams() = default;
    ProbeIdleParams(int thi, Probe::LineDensity lineDens, int maxFrate)
        : m_Thi(thi)
        , m_LineDens(lineDens)
        , m_MaxFrate(maxFrate)
        , m_SetMask(c_AllSet)
    {
    }

    bool isValid() const { return m_SetMask == c_AllSet; }
    int getThi() const { return m_Thi; }
    Probe::LineDensity getLineDens() const { return m_LineDens; }
    int getMaxFrate() const { return m_MaxFrate; }
    void setThi(int thi) { store(m_Thi, thi, 1); }
    void setLineDens(Probe::LineDensity lineDens) { store(m_LineDens, lineDens, 2); }
    void setMaxFrate(int maxFrate) { store(m_MaxFrate, maxFrate, 4); }
    void setUpdatesEnabled(bool enabled) { m_UpdatesEnabled = enabled; }

private:
    static constexpr unsigned c_AllSet = 7;
    template <typename T>
    void store(T& field, T value, unsigned bit)
    {
        if (!m_UpdatesEnabled)
            return;
        field = value;
        m_SetMask |= bit;
    }

    int m_Thi = 0;
    Probe::LineDensity m_LineDens = Probe::Low;
    int m_MaxFrate = 1;
    unsigned m_SetMask = 0;
    bool m_UpdatesEnabled = true;
};
