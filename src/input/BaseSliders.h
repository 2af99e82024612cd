// The holders of the keypad sliders. Each builds a row (slider and labels)
// without installing it: the user puts getLayout() into a form row or onto
// a widget of its own. BaseSliderRange opens a number keyboard on Select,
// whose entry is checked against the range and the step.
#pragma once

#include "input/BaseKeyboard.h"
#include "widgets/KeypadWidgets.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class ShowKeyboardEvent;

// A number in range that is a multiple of the step.
class SliderValidator : public QIntValidator {
    Q_OBJECT

public:
    SliderValidator(int minimum, int maximum, int step, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    int m_step;
};

class BaseSliderRange : public QWidget {
    Q_OBJECT

public:
    BaseSliderRange(const QString& name, QWidget* parent, int minimum, int maximum, int step = 1,
                    const QStringList& labels = QStringList());

    BaseSlider* getSlider() const { return m_slider; }
    QHBoxLayout* getLayout() const { return m_layout; }
    int getPosValue() const { return m_position; }
    QLabel* valueLabel() const { return m_valueLabel; }
    BaseKeyboard* keyboard() const { return m_keyboard; }
    void setRange(int minimum, int maximum) { m_slider->setRange(minimum, maximum); }
    void setRangePosition(int position);
    void setEditable(bool editable) { m_editable = editable; }
    void setEnabled(bool enabled);
    bool disconnectLabelUpdate();
    void sendShowKeyboardEvent();
    virtual void showKeyboard(ShowKeyboardEvent* event);

signals:
    void valueChanged(int value);
    void valueLabelChanged(int value, QString label);

public slots:
    void positionChanged(int value);
    void updateLabel(int value);
    void updateDiscreteLabel(int value, QString label);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_position = 0;
    QHBoxLayout* m_layout;
    QLabel* m_valueLabel;
    QStringList m_labels;
    BaseSlider* m_slider;
    QPointer<BaseKeyboard> m_keyboard;
    bool m_editable = true;
    QMetaObject::Connection m_labelConnection;
};

class BaseSliderToggle : public QWidget {
    Q_OBJECT

public:
    BaseSliderToggle(const QString& name, QWidget* parent, int minimum = 0, int maximum = 1, int step = 1,
                     const QStringList& labels = QStringList());

    BaseSlider* getSlider() const { return m_slider; }
    QHBoxLayout* getLayout() const { return m_layout; }
    int getPosValue() const { return m_position; }
    QList<QLabel*> sideLabels() const { return m_labels; }
    void setTogglePosition(int position);
    void setToggleLabels(const QStringList& labels);
    void setToggleLabelsOnOff() { setToggleLabels({QStringLiteral("OFF"), QStringLiteral("ON")}); }
    void setEnabled(bool enabled);

signals:
    void valueChanged(int value);
    void valueLabelChanged(int value, QString label);

public slots:
    void toggleChanged(int value);
    void positionChanged(int value);

private:
    int m_minimum;
    int m_maximum;
    int m_step;
    QHBoxLayout* m_layout;
    QList<QLabel*> m_labels;
    BaseSlider* m_slider;
    int m_position = 0;
};
