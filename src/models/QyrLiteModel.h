// The variant used while no built-in display is in use (the smaller model,
// and the larger one with its lid closed): the image is seen on the
// DisplayPort output only. The gain keys double as Left and Right arrows,
// both arrow pairs may be flipped, and the triangle key is the one
// programmable key (in the menu it opens the help).
#pragma once

#include "models/BaseModel.h"

class QyrLiteModel : public BaseModel {
    Q_OBJECT

public:
    explicit QyrLiteModel(ModelHost* host = nullptr, QObject* parent = nullptr);

    QWidget* createBottomButtonBar() override;
    QCursor getDefaultCursor() override;
    bool isDisplayPresent() override;
    // Without the two single-model AI functions: None, Caliper, Snapshot,
    // Tag, KelbryToggle.
    QList<Quellmar::ProgKeyFunc> getSupportedProgKeyFuncs() const override;
    void appendReapplySettings(QStringList& names) override;

    bool setLeftRightFlipped(int flipped);
    bool setUpDownFlipped(int flipped);
    bool setTriKeyAction(Quellmar::ProgKeyFunc function);

    bool leftRightFlipped() const { return m_LeftRightFlipped; }
    bool upDownFlipped() const { return m_UpDownFlipped; }
    Quellmar::ProgKeyFunc triKeyAction() const { return m_TriKeyAction; }

protected:
    bool handlePreFilterKeyEvents(QObject* receiver, QKeyEvent* event) override;
    bool handlePostFilterKeyEvents(QObject* receiver, QKeyEvent* event) override;

private:
    bool m_LeftRightFlipped = false;
    bool m_UpDownFlipped = false;
    Quellmar::ProgKeyFunc m_TriKeyAction = Quellmar::ProgKeyFunc::None;
};
