/*
 * Builds a page of gain sliders from named settings and keeps one bar item in the image scene in
 * step with the slider that has the focus. The constructor adds the rows, puts the bar into the
 * scene and then connects two application-wide focus signals, both of which end in focusSlider().
 * That slot turns the focused object into a gain name, or into an empty one when the focus is
 * elsewhere. The bar lives in a scene the page does not own, so the destructor takes it out again
 * unless it has already been deleted.
 */
#include "settingsdialogs/GainSettingsDialog.h"

#include "graphicsItems/RangeIndicatorItem.h"
#include "settings/Settings.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "widgets/KeypadWidgets.h"

#include <QApplication>
#include <QLabel>

GainSettingsDialog::GainSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    setObjectName(title);
    setStyleSheet(QStringLiteral("border:none; background-color: transparent;"));
    for (const char* name : {"Gain", "NearGain", "FarGain"})
        addSettingSlider(QString::fromLatin1(name));
    // The TGC rows are a run without gaps: the first missing point ends it.
    Settings* settings = Settings::Instance();
    // With TGC1 to TGC5 in the settings and TGC6 absent, five rows appear, even if TGC7 exists.
    for (int n = 1; n <= c_MaxTgcRows; ++n) {
        const QString name = QStringLiteral("TGC%1").arg(n);
        if (!settings->contains(name))
            break;
        addSettingSlider(name);
    }
    // Runs after the rows are added, because findChildren() sees just the labels that exist by
    // now.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName() != QLatin1String("DialogTitle"))
            label->setStyleSheet(QStringLiteral("background-color: transparent;"));
    setSeeThroughShade(c_SeeThroughShade);

    // No gain chosen yet: the bar draws nothing until a slider has the focus.
    m_RangeIndicator = new RangeIndicatorItem(RangeIndicatorItem::TGC8 + 1, nullptr);
    // Without a scene the item has no owner but this page, and the destructor's delete frees it.
    if (QGraphicsScene* scene = SettingsDialogServices::Instance()->imageScene())
        scene->addItem(m_RangeIndicator);
    finalize();
    connect(qApp, &QGuiApplication::focusObjectChanged, this, &GainSettingsDialog::focusSlider);
    // The focus widget also changes while the window is not the active one
    // (a page opened before the window is activated).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusSlider(now); });
}

GainSettingsDialog::GainSettingsDialog(const QString& title, QWidget* parent)
    : GainSettingsDialog(title, c_Type, parent)
{
}

GainSettingsDialog::GainSettingsDialog(QWidget* parent)
    : GainSettingsDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

RangeIndicatorItem* GainSettingsDialog::rangeIndicator() const
{
    return m_RangeIndicator.data();
}

GainSettingsDialog::~GainSettingsDialog()
{
    // ~QObject would drop these connections too, but only after ~QWidget has deleted the sliders,
    // and deleting a focused one moves the focus.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_RangeIndicator) {
        // removeItem() hands ownership back to the caller, hence the delete that follows.
        if (QGraphicsScene* scene = m_RangeIndicator->scene())
            scene->removeItem(m_RangeIndicator);
        delete m_RangeIndicator.data();
        m_RangeIndicator = nullptr;
        if (QWidget* view = SettingsDialogServices::Instance()->imageView())
            view->update();
    }
}

void GainSettingsDialog::focusSlider(QObject* obj)
{
    if (!m_RangeIndicator)
        return;
    for (BaseSlider* slider : findChildren<BaseSlider*>()) {
        if (slider == obj) {
            // A slider named NearGain is passed on as NEARGAIN.
            m_RangeIndicator->setGainType(slider->objectName().toUpper());
            return;
        }
    }
    m_RangeIndicator->setGainType(QString());
}
