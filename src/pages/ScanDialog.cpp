/*
 * Lays out the rows of a settings page in the constructor, with the advanced rows in a nested form
 * on a group widget that is itself one row of the main form. The first show connects the
 * AdvancedScanSettings setting to showAdvancedSettings, which shows or hides that group and then
 * refits the page, its tab order and the focus. The row spacing saved at that first show is what
 * hiding the group restores.
 */
#include "pages/ScanDialog.h"

#include "core/Log.h"
#include "input/SettingsEditors.h"
#include "settings/Settings.h"
#include "widgets/KitServices.h"

#include <QApplication>

ScanDialog::ScanDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : SettingsBaseDialog(title, type, parent, true, nullptr)
{
    // Selecting by object name keeps the rule on the page itself, so the name must already be set
    // when this string is built.
    const QString transparent =
        QStringLiteral("#") + objectName() + QStringLiteral("{ background-color: transparent; }");
    setContentsMargins(0, 0, 0, 10);
    setStyleSheet(transparent);
    // Must come before the combo rows, which take over the policy as they are created.
    setComboSizeAdjustPolicy(QComboBox::AdjustToContents);
    addSettingComboBox(QStringLiteral("ExamType"), QStringLiteral("Exam Type"));
    addSettingComboBox(QStringLiteral("KelbryModel"), QStringLiteral("Kelbry Model"));
    addSettingComboBox(QStringLiteral("Workflow"), QStringLiteral("Workflow"));
    addSettingComboBox(QStringLiteral("ScanDirection"),
                       {QStringLiteral("UPPER LEFT"), QStringLiteral("UPPER RIGHT"), QStringLiteral("LOWER RIGHT"),
                        QStringLiteral("LOWER LEFT")},
                       QStringLiteral("Scan Dir."));
    addSettingSlider(QStringLiteral("Depth"));
    SettingsSlider* idle = addSettingSlider(QStringLiteral("IdleDetectEnable"), QStringLiteral("Auto Standby"));
    SettingsSlider* deep = addSettingSlider(QStringLiteral("DeepPowerDownEnable"), QStringLiteral("Deep Standby"));
    addSettingComboBox(QStringLiteral("DeepPowerDownTimeout"), QStringLiteral("Deep Standby Timeout"));
    // The test runs once, while the page is built. Either pointer is null when its setting does
    // not exist, hence the check in the loop.
    if (KitServices::Instance()->isAiEnabled()) {
        for (SettingsSlider* locked : {idle, deep})
            if (locked)
                locked->setForceDisabled(true);
    }
    addSettingSlider(QStringLiteral("AutoRecord"), QStringLiteral("Auto record"));

    m_advancedGroup = new QWidget(this);
    m_advancedGroup->setObjectName(QStringLiteral("AdvancedScanSettingsGroup"));
    auto* advanced = new HidingFormLayout(m_advancedGroup);
    advanced->setContentsMargins(5, 0, 5, 0);
    m_advancedSwitch =
        addSettingSlider(QStringLiteral("AdvancedScanSettings"), QStringLiteral("Advanced Scan Settings"));
    // The switch above went into the main form; from here to the reset below, new rows go into the
    // group's form.
    setCurrentLayout(advanced);
    const QList<QPair<const char*, const char*>> rows{{"Frequency", nullptr},
                                                      {"THI", nullptr},
                                                      {"MultiBeam", nullptr},
                                                      {"LineDensity", "Line Density"},
                                                      {"Synthetic", "Synthetic"},
                                                      {"Wavelet", "Speckle"},
                                                      {"MinFrameRate", "Min. Fr. Rate"},
                                                      {"MaxFrameRate", "Max. Fr. Rate"},
                                                      {"Enhance", nullptr},
                                                      {"Contrast", nullptr},
                                                      {"Sigmoid", nullptr},
                                                      {"Gamma", nullptr},
                                                      {"SoundVelocity", "Sound Vel."},
                                                      {"Persistence", nullptr},
                                                      {"TxFocus", "TX Focus"},
                                                      {"IdleDetectFramesIdle", "Frames to Idle"},
                                                      {"IdleDetectFramesAnatomy", "Frames to Active"}};
    for (const auto& row : rows) {
        const QString name = QString::fromLatin1(row.first);
        // A null label makes the base class use the setting's name: "THI" is shown as THI, while
        // "Wavelet" is shown as Speckle.
        const QString label = row.second ? QString::fromLatin1(row.second) : QString();
        if (name == QLatin1String("MultiBeam"))
            addSettingComboBox(name, label);
        else
            addSettingSlider(name, label);
    }
    // Without this reset the group would be added as a row of its own form.
    setCurrentLayout(nullptr);
    addToLayout(m_advancedGroup, QString());
    // Comes after the last row, because it links the row records, follows their settings and takes
    // out the disabled rows.
    finalize();
    makeTransparent(contentLayout());
    setStyleSheet(transparent);
    setAttribute(Qt::WA_TranslucentBackground);
    setBorderVisible(false);
    setSeeThroughShade(c_SeeThroughShade);
}

void ScanDialog::makeTransparent(QLayout* layout)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->layout()) {
            makeTransparent(item->layout());
        } else if (QWidget* widget = item->widget()) {
            // The class name as selector limits the rule to widgets of that class and its
            // subclasses. It replaces whatever style sheet the widget had.
            widget->setStyleSheet(QString::fromLatin1(widget->metaObject()->className()) +
                                  QStringLiteral(" { background-color: transparent; }"));
            makeTransparent(widget->layout());
        }
    }
}

void ScanDialog::showAdvancedSettings(const QVariant& enb)
{
    const bool show = enb.toBool();
    LOGD << "Show Advanced Settings " << show;
    if (!m_advancedGroup)
        return;
    auto* form = qobject_cast<QFormLayout*>(contentLayout());
    bool focusInside = false;
    if (show) {
        m_advancedGroup->setVisible(true);
        if (form && m_savedRowSpacing >= 0)
            form->setVerticalSpacing(0);
    } else {
        // The focus has to be looked up before the group is hidden, since hiding a focused editor
        // takes the focus from it.
        QWidget* focus = QApplication::focusWidget();
        focusInside = focus && m_advancedGroup->isAncestorOf(focus);
        m_advancedGroup->setVisible(false);
        if (form && m_savedRowSpacing >= 0)
            form->setVerticalSpacing(m_savedRowSpacing);
    }
    reflowLayout();
    updateTabOrder();
    adjustSize();
    // The editor that had the focus is gone from view, so the focus goes to the switch that
    // controls the group.
    if (!show && focusInside && m_advancedSwitch && m_advancedSwitch->getSlider())
        m_advancedSwitch->getSlider()->setFocus(Qt::OtherFocusReason);
}

void ScanDialog::showEvent(QShowEvent* event)
{
    SettingsBaseDialog::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // Read before the slot is connected, because the slot can set the spacing to 0 and the value
    // to restore would be lost.
    if (auto* form = qobject_cast<QFormLayout*>(contentLayout()))
        m_savedRowSpacing = form->verticalSpacing();
    if (!Settings::Instance()->connectToSetting(SettingName::AdvancedScanSettings, this,
                                                &ScanDialog::showAdvancedSettings, true))
        LOGE << "Failed to install monitor for advanced scan settings";
}
