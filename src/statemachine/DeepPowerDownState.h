// The inactivity mode (id DeepPwrDn). The probe is powered down, every
// overlay but the logo and the battery icon is hidden and those two, grouped,
// jump to a random place every 2 s; pointer input is swallowed and any key
// press ends the state. Leaving puts back everything it changed.
//
// While mains power is connected and the upload is on, the scan statistics
// are uploaded over station-mode Wi-Fi once the clock is synchronised, with
// a cloud icon beside the battery; after a finished upload the unit powers
// off when "ShutdownAfterUpload" is on.
// When the Wi-Fi was in station mode already, a reachability check may
// start the upload before the clock is reported synchronised.
#pragma once

#include "catalogues/AiSettingsFactory.h"
#include "statemachine/SystemState.h"
#include "statemachine/SystemStateHost.h"

#include <QPointF>
#include <QSet>
#include <QTimer>

class QGraphicsItem;
class QGraphicsSvgItem;
class StatisticsUploader;
class QGraphicsItemGroup;
class QGraphicsScene;
class QSignalTransition;

class DeepPowerDownState : public SystemState, public StatisticsUploadSwitch {
    Q_OBJECT

public:
    explicit DeepPowerDownState(SystemStateMachine* fsm);
    ~DeepPowerDownState() override;

    QSignalTransition* getExitTransition();
    void setStatisticsUploadEnabled(const bool& enabled) override;
    void createTransitions() override;

    QGraphicsItemGroup* logoGroup() const { return m_LogoGroup; }
    StatisticsUploader* uploader() const { return m_Uploader; }
    QGraphicsSvgItem* uploadIcon() const { return m_UploadIcon; }
    const QTimer& logoTimer() const { return *m_LogoTimer; }

signals:
    void exitState();

public slots:
    void moveLogo();
    void startStatisticsUploader();
    void handleAcChanged(const bool& ac);

    bool setWifiStationMode();
    WifiModeControl* wifi() const;
    void resetWifiMode();
    void showUploadIcon();
    void removeUploadIcon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    QSignalTransition* m_ExitTransition = nullptr;
    QTimer* m_LogoTimer;
    QGraphicsItem* m_Logo = nullptr;
    double m_SavedLogoScale = 1.0;
    QPointF m_SavedLogoPos;
    QGraphicsItem* m_Battery = nullptr;
    double m_SavedBatteryScale = 1.0;
    QPointF m_SavedBatteryPos;
    QList<QGraphicsItem*> m_HiddenItems;
    QSet<QGraphicsItem*> m_GroupMembers;
    bool m_NothingToUndo = true;
    StatisticsUploader* m_Uploader = nullptr;
    int m_PreviousWifiState = 0;
    bool m_WifiChanged = false;
    bool m_AcConnected = false;
    bool m_UploadEnabled = true;
    QGraphicsScene* m_Scene = nullptr;
    QGraphicsSvgItem* m_UploadIcon = nullptr;
    QGraphicsItemGroup* m_LogoGroup = nullptr;
    QList<QWidget*> m_HiddenWidgets;
};
