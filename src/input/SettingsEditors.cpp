#include "input/SettingsEditors.h"

#include "core/Log.h"
#include "input/ShowKeyboardEvent.h"
#include "settings/Settings.h"
#include "widgets/FocusKeys.h"

#include <QKeyEvent>

SettingsSlider::SettingsSlider(SettingsObject* setting, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_Setting(setting)
    , m_Label(label.isNull() ? setting->getName() : label)
{
    setContentsMargins(0, 0, 0, 0);
    setObjectName(m_Label);
    if (m_Setting->hasOptions()) {
        const QStringList texts = m_Setting->getOptionsAsStringList();
        if (texts.size() == 2)
            buildToggle(texts);
        else
            buildRange(0, texts.size() - 1, 1, texts);
        connect(m_Setting, &SettingsObject::optionsChanged, this, &SettingsSlider::updateOptions);
    } else {
        if (m_Setting->getMin() == 0 && m_Setting->getMax() == 1 && m_Setting->getStep() == 1)
            buildToggle({QStringLiteral("Off"), QStringLiteral("On")});
        else
            buildRange(m_Setting->getMin(), m_Setting->getMax(), m_Setting->getStep(), QStringList());
        connect(m_Setting, &SettingsObject::rangeChanged, this, &SettingsSlider::updateRange);
    }
    connect(m_Setting, &SettingsObject::valueChanged, this, &SettingsSlider::settingsValueChanged);
    connect(m_Setting, &SettingsObject::enabledChanged, this, &SettingsSlider::handleEnableChanged);
    connect(m_Setting, &SettingsObject::notifyLocked, this, [this](bool locked, const QString&) {
        if (!m_ForceDisabled)
            setEnabled(m_Setting->isEnabled() && !locked);
    });
    handleEnableChanged(m_Setting->isEnabled());
}

SettingsSlider::SettingsSlider(SettingsObject* setting, QWidget* parent)
    : SettingsSlider(setting, QString(), parent)
{
}

SettingsSlider* SettingsSlider::create(SettingsObject* setting, const QString& label, QWidget* parent)
{
    return setting ? new SettingsSlider(setting, label, parent) : nullptr;
}

SettingsSlider* SettingsSlider::create(SettingsObject* setting, QWidget* parent)
{
    return setting ? new SettingsSlider(setting, setting->getName(), parent) : nullptr;
}

QWidget* SettingsSlider::getSlider() const
{
    if (m_Toggle)
        return m_Toggle->getSlider();
    if (m_Range)
        return m_Range->getSlider();
    return nullptr;
}

void SettingsSlider::adoptLayout(QLayout* layout, int minimumHeight)
{
    setFixedHeight(qMax(minimumHeight, layout->minimumSize().height()));
    setLayout(layout);
    setFocusProxy(getSlider());
}

void SettingsSlider::buildToggle(const QStringList& texts)
{
    m_Toggle = new BaseSliderToggle(m_Label, this, 0, 1, 1, texts);
    m_Toggle->setTogglePosition(m_Setting->get());
    m_Toggle->getSlider()->installEventFilter(this);
    setStyleSheet(m_Toggle->styleSheet());
    connect(m_Toggle, &BaseSliderToggle::valueChanged, this, &SettingsSlider::sliderValueChanged);
    adoptLayout(m_Toggle->getLayout(), 26);
}

void SettingsSlider::buildRange(int min, int max, int step, const QStringList& texts)
{
    m_Range = new BaseSliderRange(m_Label, this, min, max, step, texts);
    m_Range->setRangePosition(m_Setting->get());
    if (!texts.isEmpty() && m_Setting->get() >= 0 && m_Setting->get() < texts.size())
        m_Range->updateDiscreteLabel(m_Setting->get(), texts.at(m_Setting->get()));
    m_Range->getSlider()->installEventFilter(this);
    m_Range->installEventFilter(this);
    setStyleSheet(m_Range->styleSheet());
    connect(m_Range, &BaseSliderRange::valueChanged, this, &SettingsSlider::sliderValueChanged);
    m_Range->getLayout()->setContentsMargins(0, 0, 0, 0);
    if (!m_Setting->hasOptions() && !m_Setting->getUnit().isEmpty() && m_Range->disconnectLabelUpdate()) {
        connect(m_Range, &BaseSliderRange::valueChanged, this, [this](int v) {
            m_Range->updateDiscreteLabel(v, QStringLiteral("%1 %2").arg(v).arg(m_Setting->getUnit()));
        });
        m_Range->updateDiscreteLabel(m_Setting->get(),
                                     QStringLiteral("%1 %2").arg(m_Setting->get()).arg(m_Setting->getUnit()));
    }
    adoptLayout(m_Range->getLayout(), 26);
}

void SettingsSlider::takeDown()
{
    delete m_Toggle;
    delete m_Range;
    m_Toggle = nullptr;
    m_Range = nullptr;
    if (QLayout* old = layout()) {
        while (QLayoutItem* item = old->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        delete old;
    }
}

void SettingsSlider::updateOptions(QVariantList, QStringList descriptions)
{
    takeDown();
    if (descriptions.size() == 2)
        buildToggle(descriptions);
    else
        buildRange(0, descriptions.size() - 1, 1, descriptions);
}

void SettingsSlider::updateRange(int min, int max, int step)
{
    takeDown();
    if (min == 0 && max == 1 && step == 1)
        buildToggle({QStringLiteral("Off"), QStringLiteral("On")});
    else
        buildRange(min, max, step, QStringList());
}

void SettingsSlider::sliderValueChanged(int value)
{
    if (value == m_Setting->get())
        return;
    if (m_Setting->set(value) == SettingsObject::SET_SUCC)
        return;
    if (m_Toggle)
        m_Toggle->setTogglePosition(m_Setting->get());
    else if (m_Range)
        m_Range->setRangePosition(m_Setting->get());
}

void SettingsSlider::settingsValueChanged(SettingsObject* setting)
{
    if (m_Range && setting->get() != m_Range->getPosValue())
        m_Range->setRangePosition(setting->get());
    else if (m_Toggle && setting->get() != m_Toggle->getPosValue())
        m_Toggle->setTogglePosition(setting->get());
}

bool SettingsSlider::filterKeyEvent(QKeyEvent* event)
{
    return stepFocusByArrow(event, FocusArrows::UpDown, [this](bool next) { focusNextPrevChild(next); });
}

bool SettingsSlider::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return filterKeyEvent(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::Type(Quellmar::ShowKeyboard)) {
        if (BaseKeyboard* keyboard = static_cast<ShowKeyboardEvent*>(event)->getKeyboard())
            keyboard->setLabelFor(this);
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsSlider::handleEnableChanged(const bool& enb)
{
    if (m_ForceDisabled)
        return;
    setEnabled(enb ? !m_Setting->isLocked() : false);
}

void SettingsSlider::setForceDisabled(const bool& disabled)
{
    if (disabled == m_ForceDisabled)
        return;
    m_ForceDisabled = disabled;
    if (disabled)
        setEnabled(false);
    else if (m_Setting->isEnabled() && !m_Setting->isLocked())
        setEnabled(true);
}

SettingsComboBox::SettingsComboBox(SettingsObject* setting, const QStringList& itemTexts, const QString& label,
                                   QWidget* parent)
    : BaseComboBox(label, parent)
    , m_Setting(setting)
{
    if (m_Setting->hasOptions()) {
        addItems(m_Setting->getOptionsAsStringList());
        connect(m_Setting, &SettingsObject::optionsChanged, this, &SettingsComboBox::updateOptions);
    } else {
        m_RangeMode = true;
        fillRange();
        connect(m_Setting, &SettingsObject::rangeChanged, this, &SettingsComboBox::updateRange);
    }
    if (!itemTexts.isEmpty())
        replaceItemsText(itemTexts);
    setCurrentIndex(indexOfValue(m_Setting->get()));
    connect(this, &BaseComboBox::currentIndexText, this, &SettingsComboBox::indexValueChanged);
    connect(m_Setting, &SettingsObject::valueChanged, this, &SettingsComboBox::settingsValueChanged);
    connect(m_Setting, &SettingsObject::enabledChanged, this,
            [this](bool enabled) { setEnabled(enabled ? !m_Setting->isLocked() : false); });
    connect(m_Setting, &SettingsObject::notifyLocked, this, &SettingsComboBox::applyLockState);
    applyLockState(m_Setting->isLocked(), m_Setting->getLockReason());
}

SettingsComboBox::SettingsComboBox(SettingsObject* setting, const QStringList& itemTexts, QWidget* parent)
    : SettingsComboBox(setting, itemTexts, setting->getName(), parent)
{
}

SettingsComboBox::SettingsComboBox(SettingsObject* setting, const QString& label, QWidget* parent)
    : SettingsComboBox(setting, QStringList(), label, parent)
{
}

SettingsComboBox::SettingsComboBox(SettingsObject* setting, QWidget* parent)
    : SettingsComboBox(setting, QStringList(), setting->getName(), parent)
{
}

SettingsComboBox* SettingsComboBox::create(SettingsObject* setting, const QString& label, QWidget* parent)
{
    return setting ? new SettingsComboBox(setting, label, parent) : nullptr;
}

SettingsComboBox* SettingsComboBox::create(SettingsObject* setting, const QString& label, QStringList itemTexts,
                                           QWidget* parent)
{
    return setting ? new SettingsComboBox(setting, itemTexts, label, parent) : nullptr;
}

void SettingsComboBox::fillRange()
{
    // A step of 0 or less would never reach the maximum: every value is listed.
    m_RangeMin = m_Setting->getMin();
    m_RangeStep = m_Setting->getStep() > 0 ? m_Setting->getStep() : 1;
    const QString unit = m_Setting->getUnit();
    const qint64 max = m_Setting->getMax();
    for (qint64 v = m_RangeMin; v <= max; v += m_RangeStep)
        addItem(unit.isNull() ? QStringLiteral("%1").arg(v) : QStringLiteral("%1 %2").arg(v).arg(unit));
}

int SettingsComboBox::indexOfValue(int value) const
{
    if (!m_RangeMode)
        return value;
    const qint64 offset = qint64(value) - m_RangeMin;
    if (offset < 0 || offset % m_RangeStep != 0)
        return -1;
    return int(offset / m_RangeStep);
}

int SettingsComboBox::valueOfIndex(int index) const
{
    return m_RangeMode ? int(m_RangeMin + qint64(index) * m_RangeStep) : index;
}

void SettingsComboBox::indexValueChanged(int value, QString)
{
    if (value == indexOfValue(m_Setting->get()))
        return;
    if (m_Setting->set(valueOfIndex(value)) != SettingsObject::SET_SUCC)
        setCurrentIndex(indexOfValue(m_Setting->get()));
}

void SettingsComboBox::settingsValueChanged(SettingsObject* setting)
{
    const int index = indexOfValue(setting->get());
    if (index == currentIndex())
        return;
    setCurrentIndex(index);
    if (m_LockTextShown)
        applyLockState(m_Setting->isLocked(), m_Setting->getLockReason());
}

void SettingsComboBox::updateRange(int, int, int)
{
    clear();
    fillRange();
    setCurrentIndex(indexOfValue(m_Setting->get()));
    resubstituteLockText();
}

void SettingsComboBox::updateOptions(QVariantList, QStringList descriptions)
{
    clear();
    addItems(descriptions);
    setCurrentIndex(m_Setting->get());
    resubstituteLockText();
}

void SettingsComboBox::replaceItemsText(const QStringList& texts)
{
    if (texts.size() != count()) {
        LOGW << "Item list does not match ctor max!";
        return;
    }
    for (int i = 0; i < texts.size(); ++i)
        setItemText(i, texts.at(i));
    if (m_LockTextShown)
        resubstituteLockText();
}

void SettingsComboBox::applyLockState(bool locked, const QString& reason)
{
    if (locked || !m_Setting->isEnabled()) {
        setEnabled(false);
        if (locked && !reason.isEmpty()) {
            if (m_LockTextShown && m_LockTextIndex != currentIndex()) {
                setItemText(m_LockTextIndex, m_SavedItemText);
                m_LockTextShown = false;
            }
            if (currentIndex() < 0)
                return;
            if (!m_LockTextShown) {
                m_SavedItemText = itemText(currentIndex());
                m_LockTextIndex = currentIndex();
                m_LockTextShown = true;
            }
            setItemText(m_LockTextIndex, reason);
            return;
        }
    } else {
        setEnabled(true);
    }
    if (m_LockTextShown) {
        m_LockTextShown = false;
        setItemText(m_LockTextIndex, m_SavedItemText);
    }
}

void SettingsComboBox::resubstituteLockText()
{
    m_LockTextShown = false;
    applyLockState(m_Setting->isLocked(), m_Setting->getLockReason());
}

SettingsLineEdit::SettingsLineEdit(SettingsObject* setting, const QString& text, QWidget* parent)
    : BaseLineEdit(text, parent)
    , m_Setting(setting)
    , m_InitialText(text)
{
    setVisible(m_Setting->isEnabled());
    setText(m_Setting->toString());
    // The setting takes the text when the keyboard commits it, not each
    // partial text while it is typed.
    setCommitOnEnter(true);
    connect(this, &BaseLineEdit::committed, this, &SettingsLineEdit::strValueChanged);
    connect(m_Setting, &SettingsObject::valueChanged, this, &SettingsLineEdit::settingsValueChanged);
    connect(m_Setting, &SettingsObject::notifyLocked, this,
            [this](bool locked, const QString&) { setEnabled(m_Setting->isEnabled() && !locked); });
    setEnabled(m_Setting->isEnabled() && !m_Setting->isLocked());
}

SettingsLineEdit* SettingsLineEdit::create(SettingsObject* setting, const QString&, QWidget* parent)
{
    return setting ? new SettingsLineEdit(setting, setting->getDefaultAsString(), parent) : nullptr;
}

SettingsLineEdit* SettingsLineEdit::create(const QString& name, QWidget* parent)
{
    return create(Settings::Instance()->getSetting(name), QString(), parent);
}

void SettingsLineEdit::strValueChanged(QString text)
{
    if (text == m_Setting->toString())
        return;
    if (m_Setting->set(QVariant(text)) == SettingsObject::SET_SUCC)
        return;
    if (echoMode() == QLineEdit::Normal)
        LOGW << "Setting not accepted, resetting to to " << m_Setting->toString();
    else
        LOGW << "Setting not accepted, resetting " << m_Setting->getName();
    emit invalidOption(text);
    setText(m_Setting->toString());
}

void SettingsLineEdit::settingsValueChanged(SettingsObject* setting)
{
    setText(setting->toString());
}

SettingsCheckBox::SettingsCheckBox(SettingsObject* setting, QWidget* parent)
    : BaseCheckBox(parent)
    , m_Setting(setting)
{
    setChecked(m_Setting->get() != 0);
    connect(this, &QAbstractButton::toggled, this, &SettingsCheckBox::handleToggled);
    connect(m_Setting, &SettingsObject::notifyLocked, this,
            [this](bool locked, const QString&) { setEnabled(m_Setting->isEnabled() && !locked); });
    setEnabled(m_Setting->isEnabled() && !m_Setting->isLocked());
}

SettingsCheckBox* SettingsCheckBox::create(SettingsObject* setting, QWidget* parent)
{
    return setting ? new SettingsCheckBox(setting, parent) : nullptr;
}

SettingsCheckBox* SettingsCheckBox::create(SettingsObject* setting, const QString& text, QWidget* parent)
{
    SettingsCheckBox* box = create(setting, parent);
    if (box)
        box->setText(text);
    return box;
}

void SettingsCheckBox::handleToggled(bool checked)
{
    if (m_IgnoreNextToggle) {
        m_IgnoreNextToggle = false;
        return;
    }
    if (m_Setting->set(checked ? 1 : 0) != SettingsObject::SET_SUCC && (m_Setting->get() != 0) != checked) {
        m_IgnoreNextToggle = true;
        setChecked(m_Setting->get() != 0);
    }
}
