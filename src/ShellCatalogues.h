// The catalogues the main window loads at start-up, and the objects of
// theirs that the window owns until their subsystems take them over: the
// battery, the system monitor, the stream control, the recorder, the
// overlay items, the live-scanning state, the workflow manager, the AI
// facade, the device variant and the video output and compositor blocks. The window's own services reach the
// catalogues through CatalogueHost.
#pragma once

#include "catalogues/CatalogueHost.h"

#include <QObject>
#include <QStringList>

#include <memory>

class Battery;
class BluetoothIconItem;
class DunlithStreamControl;
class GridItem;
class KelbryManager;
class MultiFrameBufferCtrl;
class NormalState;
class Recording;
class RfidTagItem;
class Settings;
class SystemMonitor;
class VideoIP;
class WorkflowManager;

// The display catalogue's outputs over the video output and compositor
// blocks (either may be missing when its device did not open) and the
// recorder.
class ShellDisplayOutputs : public DisplayOutputs {
public:
    ShellDisplayOutputs(VideoIP* video, MultiFrameBufferCtrl* compositor, Recording* recording);

    bool hasVideoOutput() const override { return m_Video != nullptr; }
    bool setLCDBrightness(int percent) override;
    bool hasCompositor() const override { return m_Compositor != nullptr; }
    bool setChromaRed(int red) override;
    bool setChromaBlue(int blue) override;
    // The YUV-to-RGB side to the video output and the recorder, the
    // RGB-to-YUV side to the compositor; always true.
    bool setNV12Config(const NV12OptionCfg& config) override;

private:
    VideoIP* m_Video; // not owned; may be null
    MultiFrameBufferCtrl* m_Compositor; // not owned; may be null
    Recording* m_Recording; // not owned; may be null
};

class ShellCatalogues : public QObject, public CatalogueHost {
    Q_OBJECT

public:
    explicit ShellCatalogues(QObject* parent = nullptr);
    ~ShellCatalogues() override;

    // Loads, in the main window's order, the display and Bluetooth
    // catalogues, the variant's own, then the miscellaneous, system-monitor,
    // battery and stream catalogues from "<resources>/json". True when every
    // one loaded.
    bool load(Settings* settings);
    // The start-up re-apply: every NormalSetting registered so far reaches
    // its object once, with tracking paused so nothing is stored.
    bool reapply(Settings* settings);

    BluetoothIconItem* getBluetoothIcon() override;
    DisplayOutputs* getDisplayOutputs() override;
    GridItem* getGrid() override;
    BaseModel* getModel() override;
    QObject* getFsm() override;
    WorkflowManager* getWorkflowManager() override;
    KelbryManager* getKelbryManager() override;
    void setFormat24h(bool format24h) override;

    Battery* battery() const { return m_Battery.get(); }
    SystemMonitor* systemMonitor() const { return m_Monitor.get(); }
    DunlithStreamControl* streamControl() const { return m_Stream.get(); }
    Recording* recording() const { return m_Recording.get(); }
    bool clockFormat24h() const { return m_Format24h; }

    static QString catalogueFile(const QString& name);

private:
    std::unique_ptr<Battery> m_Battery;
    std::unique_ptr<SystemMonitor> m_Monitor;
    std::unique_ptr<DunlithStreamControl> m_Stream;
    std::unique_ptr<Recording> m_Recording;
    std::unique_ptr<BluetoothIconItem> m_BluetoothIcon;
    std::unique_ptr<GridItem> m_Grid;
    std::unique_ptr<RfidTagItem> m_TagItem;
    std::unique_ptr<QObject> m_Fsm; // owns the live-scanning state
    std::unique_ptr<WorkflowManager> m_Workflows;
    std::unique_ptr<KelbryManager> m_Kelbry;
    std::unique_ptr<BaseModel> m_Model;
    VideoIP* m_Video = nullptr; // child; null when its device did not open
    MultiFrameBufferCtrl* m_Compositor = nullptr; // child; null when its device did not open
    std::unique_ptr<ShellDisplayOutputs> m_Outputs;
    bool m_Format24h = false;
};
