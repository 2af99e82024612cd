#include "wireless/WifiSettingsDialog.h"

#include "wireless/WifiStationWidget.h"

#include <QVBoxLayout>

WifiSettingsDialog::WifiSettingsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent)
{
    m_Station = new WifiStationWidget(WifiStationWidget::StatusRow | WifiStationWidget::ForgetButton |
                                          WifiStationWidget::IpAddressRow | WifiStationWidget::LockWithManager,
                                      this);
    auto* layout = new QVBoxLayout;
    layout->addWidget(m_Station);
    addToContentLayout(layout);
}
