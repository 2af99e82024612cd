/*
 * Stores each network's record as item data beside its visible name, so a selection yields the
 * whole WifiSsid.
 */
#include "wireless/SsidComboBox.h"

SsidComboBox::SsidComboBox(QString label, QWidget* parent)
    : BaseComboBox(label, parent)
{
}

void SsidComboBox::addSsid(WifiSsid ssid)
{
    const int index = findText(ssid.getSsid(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // addItem() files its data under Qt::UserRole, the same role that the update and
    // getSsidAtIndex() use.
    if (index < 0)
        addItem(ssid.getSsid(), QVariant::fromValue(ssid));
    else
        setItemData(index, QVariant::fromValue(ssid), Qt::UserRole);
}

WifiSsid SsidComboBox::getCurrentSsid() const
{
    return getSsidAtIndex(currentIndex());
}

WifiSsid SsidComboBox::getSsidAtIndex(int index) const
{
    if (index < 0 || index >= count())
        return WifiSsid();
    const QVariant data = itemData(index, Qt::UserRole);
    return data.canConvert<WifiSsid>() ? data.value<WifiSsid>() : WifiSsid();
}

void SsidComboBox::focusInEvent(QFocusEvent* event)
{
    // Directly connected listeners run before the base class handles the focus change.
    emit focusIn();
    BaseComboBox::focusInEvent(event);
}

void SsidComboBox::focusOutEvent(QFocusEvent* event)
{
    emit focusOut();
    BaseComboBox::focusOutEvent(event);
}
