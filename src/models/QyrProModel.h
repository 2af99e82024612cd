// The variant with a built-in display: three programmable keys and a mouse
// cursor that hides after a time-out.
//
// Partial: what its catalogue sets; the key handling and the cursor come
// with the device variants.
#pragma once

#include "models/BaseModel.h"

class QyrProModel : public BaseModel {
    Q_OBJECT

public:
    explicit QyrProModel(QObject* parent = nullptr);

    bool setTriUpKeyAction(Quellmar::ProgKeyFunc function);
    bool setTriDnKeyAction(Quellmar::ProgKeyFunc function);
    bool setOblongKeyAction(Quellmar::ProgKeyFunc function);
    void setCursorTimeout(const int& seconds) override;

    Quellmar::ProgKeyFunc triUpKeyAction() const { return m_TriUp; }
    Quellmar::ProgKeyFunc triDnKeyAction() const { return m_TriDn; }
    Quellmar::ProgKeyFunc oblongKeyAction() const { return m_Oblong; }

private:
    Quellmar::ProgKeyFunc m_TriUp = Quellmar::ProgKeyFunc::None;
    Quellmar::ProgKeyFunc m_TriDn = Quellmar::ProgKeyFunc::None;
    Quellmar::ProgKeyFunc m_Oblong = Quellmar::ProgKeyFunc::None;
};
