/*
 * Builds a dialog that tunes the wavelet stage while it runs: switches for the whole stage on top,
 * a "Global" tab, and one tab per level. A level tab writes to the wavelet from the change signals
 * of its own controls. The global handlers have no write path of their own; they move the controls
 * in the level tabs, whose signals are connected to the writes. Controls get their starting
 * positions before their signals are connected, so filling them in does not run the write
 * handlers. The stage switches act directly on the wavelet and the scan line writer, and the
 * destructor sets two of them back.
 */
#include "servicetests/WaveletTestDialog.h"

#include "core/Log.h"
#include "dialogs/BaseMessageBox.h"
#include "input/BaseComboBox.h"
#include "input/BaseSliders.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/Proc.h"
#include "varnisk/Wavelet.h"

#include <QGroupBox>
#include <QMetaEnum>
#include <QTabWidget>

namespace {

// The enum's key, such as LH, taken from Qt's meta-object, so titles and messages follow the
// spelling in the enum. A value without a key gives an empty name.
QString bandName(WaveletLevelCfg::Band band)
{
    return QString::fromLatin1(QMetaEnum::fromType<WaveletLevelCfg::Band>().valueToKey(band));
}

// The toggle's labels by position: 0 is Hard, 1 is Soft. The texts are more than captions:
// applyThresholdMode looks them up as keys of WaveletLevelCfg::ThresholdMode, so a label changed
// or translated without the enum makes each mode change fail. Their order must also match the
// enum's values, because createBandConfig uses the stored mode as the toggle position.
const QStringList& modeLabels()
{
    static const QStringList labels{QStringLiteral("Hard"), QStringLiteral("Soft")};
    return labels;
}

} // namespace

// The level counts from 0. The wavelet and the level's config are used but not owned here. The
// config may be null; the controls are then still built, but keep their own starting positions.
WaveletTestDialogLevelCfg::WaveletTestDialogLevelCfg(Wavelet* wavelet, const int& level)
    : QWidget(nullptr)
    , m_level(level)
    , m_wavelet(wavelet)
    , m_levelCfg(wavelet->getLevelConfig(level))
{
    auto* form = new QFormLayout(this);
    m_filterBox = new BaseComboBox(QStringLiteral("Filter"), m_wavelet->getFilterNames(), this);
    // If the level's present filter is not in the list, the box shows the first entry. That is
    // display only: the signal is connected further down, so the level's filter is not changed by
    // it.
    const int current = m_filterBox->findText(m_wavelet->getFilterName(level));
    m_filterBox->setCurrentIndex(current < 0 ? 0 : current);
    m_edgePreserveTh = new BaseSliderRange(QStringLiteral("Edge Preserve Th"), this, -1, 2047, 1);
    m_edgeEnhanceTh = new BaseSliderRange(QStringLiteral("Edge Enhance Th"), this, -1, 2047, 1);
    m_edgeEnhanceCoeff = new BaseSliderRange(QStringLiteral("Edge Enhance Coeff"), this, -1, 2047, 1);
    if (m_levelCfg) {
        m_edgePreserveTh->setRangePosition(m_levelCfg->getEdgePreserveThreshold());
        m_edgeEnhanceTh->setRangePosition(m_levelCfg->getEdgeEnhanceThreshold());
        m_edgeEnhanceCoeff->setRangePosition(m_levelCfg->getEdgeEnhaceCoefficient());
    }
    form->addRow(QStringLiteral("Filter"), m_filterBox);
    form->addRow(QStringLiteral("Edge Preserve"), m_edgePreserveTh->getLayout());
    form->addRow(QStringLiteral("Edge Enhance Th"), m_edgeEnhanceTh->getLayout());
    form->addRow(QStringLiteral("Edge Enhance Coeff"), m_edgeEnhanceCoeff->getLayout());
    // Each pass creates the group for one band and also registers its two controls for
    // setThreshold and setThMode.
    for (const WaveletLevelCfg::Band band : {WaveletLevelCfg::LH, WaveletLevelCfg::HL, WaveletLevelCfg::HH})
        form->addRow(createBandConfig(band));
    // The connections come last, after the positions were set from the config; made earlier, they
    // could send the values just read straight back to the wavelet.
    connect(m_filterBox, &QComboBox::currentTextChanged, this, &WaveletTestDialogLevelCfg::applyFilter);
    connect(m_edgePreserveTh, &BaseSliderRange::valueChanged, this, &WaveletTestDialogLevelCfg::applyEdgePreserveTh);
    connect(m_edgeEnhanceTh, &BaseSliderRange::valueChanged, this, &WaveletTestDialogLevelCfg::applyEdgeEnhanceTh);
    connect(m_edgeEnhanceCoeff, &BaseSliderRange::valueChanged, this,
            &WaveletTestDialogLevelCfg::applyEdgeEnhanceCoeff);
}

// Creates the mode toggle and threshold slider of one band, shows the config's values in them and
// files both under the band, where the global tab's setters find them.
QWidget* WaveletTestDialogLevelCfg::createBandConfig(const WaveletLevelCfg::Band& band)
{
    const QString name = bandName(band);
    auto* group = new QGroupBox(QStringLiteral("%1-Band").arg(name), this);
    auto* layout = new QVBoxLayout(group);
    auto* mode = new BaseSliderToggle(QStringLiteral("%1-ThMode").arg(name), group, 0, 1, 1, modeLabels());
    auto* threshold = new BaseSliderRange(QStringLiteral("%1-ThValue").arg(name), group, 0, 255, 1);
    if (m_levelCfg) {
        mode->setTogglePosition(m_levelCfg->getBandThresholdMode(band));
        threshold->setRangePosition(m_levelCfg->getBandThreshold(band));
    }
    layout->addLayout(mode->getLayout());
    layout->addLayout(threshold->getLayout());
    // The label, not the position, is passed on, since applyThresholdMode resolves the mode by
    // name. The band is captured by value: the parameter refers to the loop variable of the
    // constructor, which is gone by the time a signal arrives.
    connect(mode, &BaseSliderToggle::valueLabelChanged, this,
            [this, band](int, const QString& label) { applyThresholdMode(band, label); });
    connect(threshold, &BaseSliderRange::valueChanged, this, [this, band](int value) { applyThreshold(band, value); });
    m_modeToggles.insert(band, mode);
    m_thresholdSliders.insert(band, threshold);
    return group;
}

// Selects the filter by name; a name the box does not hold leaves the selection alone. Choosing
// the entry that is already current emits no change in Qt, so nothing is written for it.
void WaveletTestDialogLevelCfg::setFilter(const QString& name)
{
    const int index = m_filterBox->findText(name);
    if (index >= 0)
        m_filterBox->setCurrentIndex(index);
}

// This setter and those below move only the control. Writing to the config is the job of the apply
// slots connected to the controls' signals.
void WaveletTestDialogLevelCfg::setEdgePreserveTh(const int& th)
{
    m_edgePreserveTh->setRangePosition(th);
}

void WaveletTestDialogLevelCfg::setEdgeEnhanceTh(const int& th)
{
    m_edgeEnhanceTh->setRangePosition(th);
}

void WaveletTestDialogLevelCfg::setEdgeEnhanceCoeff(const int& coeff)
{
    m_edgeEnhanceCoeff->setRangePosition(coeff);
}

// One value for the whole level: the map holds the sliders of the LH, HL and HH bands.
void WaveletTestDialogLevelCfg::setThreshold(const int& th)
{
    for (BaseSliderRange* slider : m_thresholdSliders)
        slider->setRangePosition(th);
}

void WaveletTestDialogLevelCfg::setThMode(const int& mode)
{
    for (BaseSliderToggle* toggle : m_modeToggles)
        toggle->setTogglePosition(mode);
}

// Goes through the wavelet and not the level config, so it works without a config too. A refused
// filter is reported to the user.
void WaveletTestDialogLevelCfg::applyFilter(const QString& name)
{
    if (!m_wavelet->setFilter(m_level, name))
        BaseMessageBox::showCritical(QStringLiteral("Failed to set Filter"),
                                     QStringLiteral("Failed to set the level %1 filter to %2").arg(m_level).arg(name));
}

// The config is tested before it is used, so a level without one and a refused value end in the
// same message.
void WaveletTestDialogLevelCfg::applyThreshold(const WaveletLevelCfg::Band& band, const int& th)
{
    if (!m_levelCfg || !m_levelCfg->setBandThreshold(band, th))
        BaseMessageBox::showCritical(
            QStringLiteral("Failed to set threshold"),
            QStringLiteral("Failed to set threshold for level %1-%2 to %3").arg(m_level).arg(bandName(band)).arg(th));
}

// Turns the label back into the enum value. An unknown label clears ok and is reported before
// anything reaches the config.
void WaveletTestDialogLevelCfg::applyThresholdMode(const WaveletLevelCfg::Band& band, const QString& label)
{
    bool ok = false;
    const int mode =
        QMetaEnum::fromType<WaveletLevelCfg::ThresholdMode>().keyToValue(label.toLatin1().constData(), &ok);
    if (!ok || !m_levelCfg || !m_levelCfg->setBandThresholdMode(band, WaveletLevelCfg::ThresholdMode(mode)))
        BaseMessageBox::showCritical(QStringLiteral("Failed to set threshold mode"),
                                     QStringLiteral("Failed to set threshold mode for level %1-%2 to %3")
                                         .arg(m_level)
                                         .arg(bandName(band), label));
}

// Without a level config the edge slots do nothing, whereas the band slots above show a message.
void WaveletTestDialogLevelCfg::applyEdgePreserveTh(const int& th)
{
    if (m_levelCfg)
        m_levelCfg->setEdgePreserveThreshold(th);
}

void WaveletTestDialogLevelCfg::applyEdgeEnhanceTh(const int& th)
{
    if (m_levelCfg)
        m_levelCfg->setEdgeEnhanceThreshold(th);
}

void WaveletTestDialogLevelCfg::applyEdgeEnhanceCoeff(const int& coeff)
{
    if (m_levelCfg)
        m_levelCfg->setEdgeEnhaceCoefficient(coeff);
}

WaveletTestDialog::WaveletTestDialog(QWidget* parent)
    : WaveletTestDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

WaveletTestDialog::WaveletTestDialog(const QString& title, QWidget* parent)
    : WaveletTestDialog(title, c_Type, parent)
{
}

WaveletTestDialog::WaveletTestDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setObjectName(title);
    auto* layout = new QVBoxLayout;
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    // If the controller is not ready, the dialog consists of this message alone. m_wavelet, m_proc
    // and the tabs are then not set up, which the destructor and levelTabs test for.
    if (!ctrl->isReady() || !ctrl->getWavelet() || !ctrl->getProc()) {
        layout->addWidget(new QLabel(QStringLiteral("The Ultrasound IP is not ready!"), this));
        addToContentLayout(layout);
        return;
    }
    m_wavelet = ctrl->getWavelet();
    m_proc = ctrl->getProc();

    auto* stage = new QFormLayout;
    auto* freeze = new BaseSliderToggle(QStringLiteral("Freeze"), this);
    // Freeze is the inverse of writing: position 1 stops the scan line writes, position 0 lets
    // them run. The handler below applies the same inversion.
    freeze->setTogglePosition(m_proc->isScanLineWriteEnable() ? 0 : 1);
    auto* enable = new BaseSliderToggle(QStringLiteral("Enable"), this);
    enable->setTogglePosition(m_wavelet->isEnabled() ? 1 : 0);
    auto* debug = new BaseSliderToggle(QStringLiteral("Debug"), this);
    // Position 1 of Debug means that synthesis is disabled.
    debug->setTogglePosition(m_wavelet->isSynthesisDisabled() ? 1 : 0);
    // The slider starts at 1, so the dialog cannot ask for zero active levels.
    auto* levels = new BaseSliderRange(QStringLiteral("Levels"), this, 1, m_wavelet->getLevelCount(), 1);
    levels->setRangePosition(m_wavelet->getActiveLevels());
    stage->addRow(QStringLiteral("Freeze"), freeze->getLayout());
    stage->addRow(QStringLiteral("Enable"), enable->getLayout());
    stage->addRow(QStringLiteral("Debug"), debug->getLayout());
    stage->addRow(QStringLiteral("Levels"), levels->getLayout());
    auto* stageRow = new QHBoxLayout;
    stageRow->addLayout(stage);
    stageRow->addStretch();
    layout->addLayout(stageRow);
    connect(freeze, &BaseSliderToggle::valueChanged, this,
            [this](int position) { m_proc->setScanLineWriteEnable(position == 0); });
    connect(enable, &BaseSliderToggle::valueChanged, this, [this](int position) {
        if (!m_wavelet->setEnabled(position == 1))
            BaseMessageBox::showCritical(
                QStringLiteral("Error"),
                QStringLiteral("Failed to %1 the Wavelet filter")
                    .arg(position == 1 ? QStringLiteral("enable") : QStringLiteral("disable")));
    });
    connect(debug, &BaseSliderToggle::valueChanged, this,
            [this](int position) { m_wavelet->setSynthesisDisabled(position == 1); });
    connect(levels, &BaseSliderRange::valueChanged, this, [this](int count) {
        if (!m_wavelet->setActiveLevels(count))
            BaseMessageBox::showCritical(
                QStringLiteral("Error"),
                QStringLiteral("Failed to set the number of active Wavelet levels to %1").arg(count));
    });

    m_tabs = new QTabWidget(this);
    // The global page has to be the first tab, because levelTabs starts its search at index 1.
    m_tabs->addTab(createMainTab(), QStringLiteral("Global"));
    // Every level gets a tab, whether or not it is active at present. Titles count from 1 while
    // the code counts from 0: the tab "Level 1" edits level 0. The tab widget takes ownership of
    // the pages, which is why they are created without a parent.
    for (int level = 0; level < m_wavelet->getLevelCount(); ++level)
        m_tabs->addTab(new WaveletTestDialogLevelCfg(m_wavelet, level), QStringLiteral("Level %1").arg(level + 1));
    layout->addWidget(m_tabs);
    addToContentLayout(layout);
    setFixedWidth(300);
    adjustSize();
}

// Leaves scan line writing on and synthesis enabled, whatever they were when the dialog opened, so
// a freeze or debug setting does not outlast it. The enable switch, the number of levels and the
// tuned values stay as the user left them.
WaveletTestDialog::~WaveletTestDialog()
{
    // The constructor assigns m_wavelet and m_proc together, so this one test covers both.
    if (!m_wavelet)
        return;
    m_proc->setScanLineWriteEnable(true);
    m_wavelet->setSynthesisDisabled(false);
}

// The controls here start at fixed positions and do not show what the levels hold. Nothing is sent
// to the level tabs until the user moves one of them.
QWidget* WaveletTestDialog::createMainTab()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    auto* filter = new BaseComboBox(QStringLiteral("Filter"), m_wavelet->getFilterNames(), page);
    auto* edgeTh = new BaseSliderRange(QStringLiteral("GlbEdgeTh"), page, -1, 2047, 1);
    edgeTh->setRangePosition(0);
    auto* edgeScale = new BaseSliderRange(QStringLiteral("GlbEdgeScale"), page, 0, 250, 1);
    // The scales are percentages: 100 is the factor 1.0, which gives every level the same value,
    // and 250 is the factor 2.5.
    edgeScale->setRangePosition(100);
    auto* thMode = new BaseSliderToggle(QStringLiteral("GblThMode"), page, 0, 1, 1, modeLabels());
    auto* bandTh = new BaseSliderRange(QStringLiteral("GlbTh"), page, 0, 255, 1);
    auto* bandScale = new BaseSliderRange(QStringLiteral("GlbThScale"), page, 0, 250, 1);
    bandScale->setRangePosition(100);
    form->addRow(QStringLiteral("Filter"), filter);
    form->addRow(QStringLiteral("Edge Th"), edgeTh->getLayout());
    form->addRow(QStringLiteral("Edge Scale"), edgeScale->getLayout());
    form->addRow(QStringLiteral("Th Mode"), thMode->getLayout());
    form->addRow(QStringLiteral("Band Th"), bandTh->getLayout());
    form->addRow(QStringLiteral("Band Scale"), bandScale->getLayout());
    connect(filter, &QComboBox::currentTextChanged, this, &WaveletTestDialog::setGlbFilter);
    connect(edgeTh, &BaseSliderRange::valueChanged, this, &WaveletTestDialog::setGlbEdgeTh);
    connect(edgeScale, &BaseSliderRange::valueChanged, this, &WaveletTestDialog::setGlbEdgeScaling);
    connect(thMode, &BaseSliderToggle::valueChanged, this, &WaveletTestDialog::setGlbThMode);
    connect(bandTh, &BaseSliderRange::valueChanged, this, &WaveletTestDialog::setGlbTh);
    connect(bandScale, &BaseSliderRange::valueChanged, this, &WaveletTestDialog::setGlbThScaling);
    return page;
}

// The level pages in level order, on which the scaling loops rely. Index 0 is the global page and
// is left out; without a tab widget the list is empty.
QList<WaveletTestDialogLevelCfg*> WaveletTestDialog::levelTabs() const
{
    QList<WaveletTestDialogLevelCfg*> tabs;
    for (int i = 1; m_tabs && i < m_tabs->count(); ++i)
        if (auto* tab = qobject_cast<WaveletTestDialogLevelCfg*>(m_tabs->widget(i)))
            tabs << tab;
    return tabs;
}

void WaveletTestDialog::setGlbThScaling(const int& val)
{
    // The divisor is a double, so 150 becomes 1.5; an integer division would give 1. The global
    // threshold is then spread again with the new factor.
    m_bandThScaling = val / 100.0;
    applyGlbTh();
}

void WaveletTestDialog::setGlbTh(const int& val)
{
    m_glbBandTh = val;
    applyGlbTh();
}

// The global toggle and the band toggles use the same label list, so the position can be handed on
// unchanged.
void WaveletTestDialog::setGlbThMode(const int& pos)
{
    for (WaveletTestDialogLevelCfg* tab : levelTabs())
        tab->setThMode(pos);
}

void WaveletTestDialog::setGlbEdgeScaling(const int& val)
{
    m_edgeThScaling = val / 100.0;
    applyGlbEdgeTh();
}

void WaveletTestDialog::setGlbEdgeTh(const int& val)
{
    m_glbEdgeTh = val;
    applyGlbEdgeTh();
}

void WaveletTestDialog::setGlbFilter(const QString& filter)
{
    for (WaveletTestDialogLevelCfg* tab : levelTabs())
        tab->setFilter(filter);
}

// Level k gets trunc(global x scaling^(k-1)), held to the slider's range.
void WaveletTestDialog::applyGlbTh()
{
    // x stays unrounded between levels and only the value handed over is cut. With 5 at 150
    // percent the levels get 5, 7 (from 7.5) and 11 (from 11.25); cutting x itself would give 10
    // at the third. The upper bound shows with 200 at 150 percent: 200, then 255 in place of 300.
    double x = m_glbBandTh;
    for (WaveletTestDialogLevelCfg* tab : levelTabs()) {
        tab->setThreshold(qBound(0, int(x), 255));
        x *= m_bandThScaling;
    }
}

// Spreads the global edge threshold over the levels as applyGlbTh does for the bands, but only to
// the edge preserve sliders; the edge enhance ones are not touched.
void WaveletTestDialog::applyGlbEdgeTh()
{
    double x = m_glbEdgeTh;
    for (WaveletTestDialogLevelCfg* tab : levelTabs()) {
        // -1 is passed to every level unscaled. At 50 percent it would otherwise turn into 0 from
        // the second level on, since int(-0.5) is 0. The other slider values are not negative, so
        // only the upper end needs a bound: 1000 at 250 percent gives 1000, then 2047 in place of
        // 2500.
        tab->setEdgePreserveTh(m_glbEdgeTh == -1 ? -1 : qMin(int(x), 2047));
        x *= m_edgeThScaling;
    }
}
