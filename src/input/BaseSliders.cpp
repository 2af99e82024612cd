#include "input/BaseSliders.h"

#include "input/ShowKeyboardEvent.h"
#include "widgets/OutsideTextLabel.h"

#include <QApplication>
#include <QKeyEvent>

SliderValidator::SliderValidator(int minimum, int maximum, int step, QObject* parent)
    : QIntValidator(minimum, maximum, parent)
    , m_step(step > 0 ? step : 1)
{
}

QValidator::State SliderValidator::validate(QString& input, int& pos) const
{
    const State state = QIntValidator::validate(input, pos);
    if (state != Acceptable)
        return state;
    return input.toInt() % m_step != 0 ? Intermediate : Acceptable;
}

void SliderValidator::fixup(QString& input) const
{
    QIntValidator::fixup(input);
    const int v = input.toInt();
    const int r = v % m_step;
    if (r == 0)
        return;
    input = QString::number(r < m_step / 2 ? v - r : v + (m_step - r));
    QIntValidator::fixup(input);
}

BaseSliderRange::BaseSliderRange(const QString& name, QWidget* parent, int minimum, int maximum, int step,
                                 const QStringList& labels)
    : QWidget(parent)
    , m_layout(new QHBoxLayout)
    , m_labels(labels)
{
    const QString object = objectNameFromLabel(name);
    setObjectName(object);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setFixedHeight(18);
    m_slider = new BaseSlider(BaseSlider::RANGE, Qt::Horizontal, this);
    m_slider->setObjectName(object);
    m_slider->setRange(minimum, maximum);
    m_slider->setSingleStep(step);
    m_slider->setPageStep(step);
    m_slider->setFixedHeight(18);
    m_slider->setValue(0);
    m_position = m_slider->value();
    // The value's name may be a probe's (its frequencies in its description
    // file): plain text, so markup in it cannot style or size the row.
    m_valueLabel = new OutsideTextLabel(QString::number(m_slider->value()));
    m_valueLabel->setStyleSheet(QStringLiteral("background-color: transparent;"));
    m_layout->addWidget(m_slider);
    m_layout->addSpacing(5);
    m_layout->addWidget(m_valueLabel);
    connect(m_slider, &QSlider::valueChanged, this, &BaseSliderRange::positionChanged);
    m_slider->installEventFilter(this);
    if (m_labels.isEmpty())
        m_labelConnection = connect(this, &BaseSliderRange::valueChanged, this, &BaseSliderRange::updateLabel);
    else
        m_labelConnection =
            connect(this, &BaseSliderRange::valueLabelChanged, this, &BaseSliderRange::updateDiscreteLabel);
}

void BaseSliderRange::setRangePosition(int position)
{
    if (position > m_slider->maximum() || position < m_slider->minimum())
        return;
    // Kept first: a receiver of the move may put the slider back (a refused
    // setting), and that position is the one to keep.
    m_position = position;
    m_slider->setValue(position);
}

void BaseSliderRange::setEnabled(bool enabled)
{
    m_slider->setEnabled(enabled);
    m_valueLabel->setStyleSheet(enabled ? QStringLiteral("font: normal") : QStringLiteral("font: italic;"));
}

bool BaseSliderRange::disconnectLabelUpdate()
{
    return disconnect(m_labelConnection);
}

void BaseSliderRange::positionChanged(int value)
{
    m_position = value;
    emit valueChanged(value);
    // Labels are indexed by the value itself, not by its offset from the minimum.
    if (value >= 0 && value < m_labels.size())
        emit valueLabelChanged(value, m_labels.at(value));
}

void BaseSliderRange::updateLabel(int value)
{
    m_valueLabel->setText(QString::number(value));
}

void BaseSliderRange::updateDiscreteLabel(int, QString label)
{
    m_valueLabel->setText(label);
}

void BaseSliderRange::sendShowKeyboardEvent()
{
    if (m_keyboard)
        m_keyboard->deleteLater();
    const int minimum = m_slider->minimum();
    const int maximum = m_slider->maximum();
    const int step = m_slider->singleStep();
    const QString message = step == 1
        ? QStringLiteral("%3 is outside of range %1..%2").arg(minimum).arg(maximum).arg(QStringLiteral("%1"))
        : QStringLiteral("%4 is either outside of range %1..%2 or not modulo %3")
              .arg(minimum)
              .arg(maximum)
              .arg(step)
              .arg(QStringLiteral("%1"));
    auto* keyboard = new NumberKeyboard(minimum < 0, this);
    m_keyboard = keyboard;
    auto* validator = new SliderValidator(minimum, maximum, step, keyboard);
    keyboard->setValidator(validator, message);
    keyboard->setLabelFor(m_layout);
    keyboard->setText(QString::number(m_position));
    connect(keyboard, &BaseKeyboard::finishedEditing, this, [this, keyboard](const QString& text) {
        setRangePosition(text.toInt());
        keyboard->deleteLater();
    });
    QApplication::postEvent(this, new ShowKeyboardEvent(keyboard));
}

void BaseSliderRange::showKeyboard(ShowKeyboardEvent* event)
{
    if (BaseKeyboard* keyboard = event->getKeyboard()) {
        keyboard->show();
        keyboard->raise();
        keyboard->activateWindow();
    }
}

bool BaseSliderRange::event(QEvent* event)
{
    if (event->type() == QEvent::Type(Quellmar::ShowKeyboard)) {
        showKeyboard(static_cast<ShowKeyboardEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

bool BaseSliderRange::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_slider || watched == this) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_editable) {
            sendShowKeyboardEvent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

BaseSliderToggle::BaseSliderToggle(const QString& name, QWidget* parent, int minimum, int maximum, int step,
                                   const QStringList& labels)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_layout(new QHBoxLayout)
{
    const QString object = objectNameFromLabel(name);
    setObjectName(object);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setFixedHeight(18);
    // Plain text, as the range's value: the names may be a probe's.
    m_labels << new OutsideTextLabel(QStringLiteral("False")) << new OutsideTextLabel(QStringLiteral("True"));
    for (QLabel* label : qAsConst(m_labels))
        label->setStyleSheet(QStringLiteral("background-color: transparent;"));
    if (labels.size() == 2) {
        m_labels.at(0)->setText(labels.at(0));
        m_labels.at(1)->setText(labels.at(1));
    }
    m_slider = new BaseSlider(BaseSlider::TOGGLE, Qt::Horizontal, this);
    m_slider->setObjectName(object);
    m_slider->setRange(minimum, maximum);
    m_slider->setSingleStep(step);
    m_slider->setPageStep(step);
    m_slider->setFixedSize(35, 18);
    m_layout->setContentsMargins(12, 4, 12, 4);
    m_layout->addWidget(m_labels.at(0));
    m_layout->addSpacing(5);
    m_layout->addWidget(m_slider);
    m_layout->addSpacing(5);
    m_layout->addWidget(m_labels.at(1));
    m_layout->addStretch(1);
    connect(m_slider, &QSlider::valueChanged, this, &BaseSliderToggle::toggleChanged);
}

void BaseSliderToggle::setTogglePosition(int position)
{
    m_position = position;
    m_slider->setValue(position);
}

void BaseSliderToggle::setToggleLabels(const QStringList& labels)
{
    if (labels.size() < 2)
        return;
    m_labels.at(0)->setText(labels.at(0));
    m_labels.at(1)->setText(labels.at(1));
    update();
}

void BaseSliderToggle::setEnabled(bool enabled)
{
    m_slider->setEnabled(enabled);
    for (QLabel* label : qAsConst(m_labels))
        label->setStyleSheet(enabled ? QStringLiteral("font: normal; color: white")
                                     : QStringLiteral("font: italic; color: darkgray"));
}

void BaseSliderToggle::toggleChanged(int value)
{
    m_position = value;
    emit valueChanged(value);
    emit valueLabelChanged(value, m_labels.value(value) ? m_labels.value(value)->text() : QString());
}

void BaseSliderToggle::positionChanged(int value)
{
    m_position = value;
    emit valueChanged(value);
}
