/*
 * Lists the saved networks and has the manager forget the one picked. The constructor fills the
 * list once, setItem() remembers the clicked entry, and forgetItem() acts on it and removes its
 * row.
 */
#include "wireless/WifiForgetDialog.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "core/Log.h"
#include "pages/SettingsBaseDialog.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"

#include <QScrollBar>

WifiForgetDialog::WifiForgetDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setWindowFlag(Qt::Dialog);
    setContentsMargins(0, 0, 0, 5);
    setStyleSheet(QStringLiteral("background-color: #444"));

    m_List = new BaseListWidget();
    m_List->setResizeMode(QListView::Adjust);
    m_List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_List->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_List->verticalScrollBar()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::MinimumExpanding);
    connect(m_List, &QListWidget::itemClicked, this, &WifiForgetDialog::setItem);

    WifiManager* manager = ConnectivityServices::Instance()->wifiManager();
    const QList<WifiSsid> saved = manager ? manager->getSavedNetworks() : QList<WifiSsid>();
    for (const WifiSsid& network : saved) {
        auto* item = new QListWidgetItem(network.getSsid());
        // The whole record travels with the row, because forgetStation() takes a WifiSsid and not
        // just the name shown.
        item->setData(Qt::UserRole, QVariant::fromValue(network));
        m_List->addItem(item);
    }

    auto* forget = new BasePushButton(tr("Forget"));
    connect(forget, &QPushButton::clicked, this, &WifiForgetDialog::forgetItem);

    auto* layout = new HidingFormLayout();
    layout->addRow(m_List);
    layout->addRow(forget);
    addToContentLayout(layout);
    setTabOrder(m_List, forget);
}

void WifiForgetDialog::setItem(QListWidgetItem* item)
{
    // The choice follows itemClicked, not the list's current row; until an item is clicked,
    // "Forget" has nothing to act on.
    m_Selected = item;
}

void WifiForgetDialog::forgetItem()
{
    if (!m_Selected) {
        LOGE << "Forget item nullptr!";
        return;
    }
    const QVariant data = m_Selected->data(Qt::UserRole);
    const WifiSsid network = data.canConvert<WifiSsid>() ? data.value<WifiSsid>() : WifiSsid();
    LOGD << "Forget " << network.getSsid();
    WifiManager* manager = ConnectivityServices::Instance()->wifiManager();
    if (!manager) {
        LOGE << "WifiManager unavailable; cannot forget the network";
        return;
    }
    manager->forgetStation(network);
    // takeItem() hands the item over to the caller, so it must be deleted here. The pointer is
    // then cleared, or the next press would use a deleted item; with null it stops at the check
    // above.
    delete m_List->takeItem(m_List->row(m_Selected));
    m_Selected = nullptr;
    if (m_List->count() == 0)
        close();
}
