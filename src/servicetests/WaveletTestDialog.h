// The engineering panel of the wavelet filter stage: freeze, enable,
// synthesis off and the active level count at the top; a "Global" tab whose
// controls fan out to every level (the band threshold and the edge-preserve
// threshold scaled level by level, the threshold mode, the filter); one tab
// per level with its filter, edge controls and the three detail bands'
// threshold modes and thresholds. Every change is written to the stage at
// once; nothing is kept. Closing switches scan-line writing and the
// synthesis back on.
#pragma once

#include "dialogs/BaseDialog.h"
#include "varnisk/WaveletLevelCfg.h"

#include <QMap>
#include <QWidget>

class BaseComboBox;
class BaseSliderRange;
class BaseSliderToggle;
class Proc;
class QTabWidget;
class Wavelet;

class WaveletTestDialogLevelCfg : public QWidget {
    Q_OBJECT

public:
    WaveletTestDialogLevelCfg(Wavelet* wavelet, const int& level);

    // Move this tab's own controls, which then apply what changed.
    void setFilter(const QString& name);
    void setEdgePreserveTh(const int& th);
    void setEdgeEnhanceTh(const int& th);
    void setEdgeEnhanceCoeff(const int& coeff);
    void setThreshold(const int& th);
    void setThMode(const int& mode);

    int level() const { return m_level; }

public slots:
    void applyFilter(const QString& name);
    void applyEdgePreserveTh(const int& th);
    void applyEdgeEnhanceTh(const int& th);
    void applyEdgeEnhanceCoeff(const int& coeff);

private:
    QWidget* createBandConfig(const WaveletLevelCfg::Band& band);
    void applyThreshold(const WaveletLevelCfg::Band& band, const int& th);
    void applyThresholdMode(const WaveletLevelCfg::Band& band, const QString& label);

    int m_level;
    Wavelet* m_wavelet;
    WaveletLevelCfg* m_levelCfg;
    BaseComboBox* m_filterBox = nullptr;
    BaseSliderRange* m_edgePreserveTh = nullptr;
    BaseSliderRange* m_edgeEnhanceTh = nullptr;
    BaseSliderRange* m_edgeEnhanceCoeff = nullptr;
    QMap<WaveletLevelCfg::Band, BaseSliderToggle*> m_modeToggles;
    QMap<WaveletLevelCfg::Band, BaseSliderRange*> m_thresholdSliders;
};

class WaveletTestDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Wavelet Test Dialog";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    WaveletTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    WaveletTestDialog(const QString& title, QWidget* parent);
    explicit WaveletTestDialog(QWidget* parent);
    ~WaveletTestDialog() override;

    QTabWidget* tabs() const { return m_tabs; }

public slots:
    void setGlbThScaling(const int& val);
    void setGlbTh(const int& val);
    void setGlbThMode(const int& pos);
    void setGlbEdgeScaling(const int& val);
    void setGlbEdgeTh(const int& val);
    void setGlbFilter(const QString& filter);

private:
    QWidget* createMainTab();
    void applyGlbTh();
    void applyGlbEdgeTh();
    QList<WaveletTestDialogLevelCfg*> levelTabs() const;

    Wavelet* m_wavelet = nullptr;
    Proc* m_proc = nullptr;
    QTabWidget* m_tabs = nullptr;
    double m_bandThScaling = 1.0;
    double m_edgeThScaling = 1.0;
    int m_glbBandTh = 0;
    // Starts where the Edge Th slider starts, so Edge Scale alone fans out
    // what the slider shows.
    int m_glbEdgeTh = 0;
};
