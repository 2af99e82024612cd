// The variant without a built-in display: one programmable key (the
// triangle key) and navigation keys that may be flipped.
//
// Partial: what its catalogue sets; the key handling comes with the device
// variants.
#pragma once

#include "models/BaseModel.h"

class QyrLiteModel : public BaseModel {
    Q_OBJECT

public:
    explicit QyrLiteModel(QObject* parent = nullptr);

    bool setLeftRightFlipped(int flipped);
    bool setUpDownFlipped(int flipped);
    bool setTriKeyAction(Quellmar::ProgKeyFunc function);

    // Without the two AI-model functions.
    QList<Quellmar::ProgKeyFunc> getSupportedProgKeyFuncs() const override;

    bool leftRightFlipped() const { return m_LeftRightFlipped; }
    bool upDownFlipped() const { return m_UpDownFlipped; }
    Quellmar::ProgKeyFunc triKeyAction() const { return m_TriKey; }

private:
    bool m_LeftRightFlipped = false;
    bool m_UpDownFlipped = false;
    Quellmar::ProgKeyFunc m_TriKey = Quellmar::ProgKeyFunc::None;
};
