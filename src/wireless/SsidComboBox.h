// The station panel's list of network names: one entry per SSID, each
// carrying the network's whole record, keeping the place where its name
// first appeared. It tells the panel when it gains and loses the focus.
#pragma once

#include "connectivity/WifiCommon.h"
#include "input/BaseComboBox.h"

class SsidComboBox : public BaseComboBox {
    Q_OBJECT

public:
    SsidComboBox(QString label, QWidget* parent = nullptr);

    // Appends a new name; for a listed name (exact text) replaces its record.
    void addSsid(WifiSsid ssid);
    // A default record (network id -1) when there is none.
    WifiSsid getCurrentSsid() const;
    WifiSsid getSsidAtIndex(int index) const;

signals:
    void focusIn();
    void focusOut();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
