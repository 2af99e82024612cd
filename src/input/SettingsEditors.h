// Editors bound to one setting each: user input becomes one set() call,
// and any result but SET_SUCC makes the editor show the setting's value
// again. Each follows its setting's value, range or options, enabled state
// and locks as far as the table of the kit's design says.
#pragma once

#include "input/BaseComboBox.h"
#include "input/BaseLineEdit.h"
#include "input/BaseSliders.h"
#include "settings/SettingsObject.h"
#include "widgets/KeypadButtons.h"

#include <QWidget>

// The slider differs from the other editors below: they are their control by inheritance, while
// this one is a plain QWidget that holds its control in m_Toggle or m_Range. Code that needs the
// inner control has to ask for it.
class SettingsSlider : public QWidget {
    Q_OBJECT

public:
    SettingsSlider(SettingsObject* setting, const QString& label, QWidget* parent = nullptr);
    SettingsSlider(SettingsObject* setting, QWidget* parent = nullptr);

    static SettingsSlider* create(SettingsObject* setting, const QString& label, QWidget* parent);
    static SettingsSlider* create(SettingsObject* setting, QWidget* parent);

    QWidget* getSlider() const;
    SettingsObject* getSetting() const { return m_Setting; }
    // May return null, as range() may: both pointers start as nullptr and stay so until a control
    // of that kind is stored. Check the result before using it, and do not keep it across a
    // rebuild.
    BaseSliderToggle* toggle() const { return m_Toggle; }
    BaseSliderRange* range() const { return m_Range; }
    void setForceDisabled(const bool& disabled);

protected:
    // Separate from eventFilter and virtual, so that a subclass can change the handling of keys
    // without replacing the whole filter.
    virtual bool filterKeyEvent(QKeyEvent* event);
    // By Qt's rule a return of true keeps the event from the watched object, and false lets it
    // through. The filter sees events of those objects only on which it was installed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void sliderValueChanged(int value);
    void settingsValueChanged(SettingsObject* setting);
    void updateRange(int min, int max, int step);
    void updateOptions(QVariantList options, QStringList descriptions);
    void handleEnableChanged(const bool& enb);

private:
    void buildToggle(const QStringList& texts);
    void buildRange(int min, int max, int step, const QStringList& texts);
    void takeDown();
    void adoptLayout(QLayout* layout, int minimumHeight);

    // Has no initializer, unlike the two control pointers, so each constructor must set it before
    // anything reads it.
    SettingsObject* m_Setting;
    QString m_Label;
    BaseSliderToggle* m_Toggle = nullptr;
    BaseSliderRange* m_Range = nullptr;
    bool m_ForceDisabled = false;
};

class SettingsComboBox : public BaseComboBox {
    Q_OBJECT

public:
    SettingsComboBox(SettingsObject* setting, const QStringList& itemTexts, const QString& label,
                     QWidget* parent = nullptr);
    // The type of the second argument picks the overload: a QStringList gives item texts, a
    // QString gives the label.
    SettingsComboBox(SettingsObject* setting, const QStringList& itemTexts, QWidget* parent = nullptr);
    SettingsComboBox(SettingsObject* setting, const QString& label, QWidget* parent = nullptr);
    SettingsComboBox(SettingsObject* setting, QWidget* parent = nullptr);

    static SettingsComboBox* create(SettingsObject* setting, const QString& label, QWidget* parent);
    // Takes the label before the item texts, the reverse of the constructor that takes both.
    static SettingsComboBox* create(SettingsObject* setting, const QString& label, QStringList itemTexts,
                                    QWidget* parent);

    SettingsObject* getSetting() const { return m_Setting; }
    void applyLockState(bool locked, const QString& reason);
    void resubstituteLockText();
    void replaceItemsText(const QStringList& texts);

private slots:
    void indexValueChanged(int value, QString text);
    void updateRange(int min, int max, int step);
    void updateOptions(QVariantList options, QStringList descriptions);
    void settingsValueChanged(SettingsObject* setting);

private:
    // In range mode item i shows and stands for minimum + i * step.
    void fillRange();
    // The inverse of valueOfIndex in range mode: with minimum 10 and step 5, value 25 belongs to
    // item 3.
    int indexOfValue(int value) const;
    // With minimum 10 and step 5, item 0 stands for 10 and item 3 for 10 + 3 * 5 = 25.
    int valueOfIndex(int index) const;

    SettingsObject* m_Setting;
    QString m_SavedItemText;
    bool m_LockTextShown = false;
    // Items count from 0, so -1 can stand for no item.
    int m_LockTextIndex = -1;
    bool m_RangeMode = false;
    int m_RangeMin = 0;
    // Starts at 1 rather than 0, so that the item rule gives each index its own value even before
    // a range arrives.
    int m_RangeStep = 1;
};

class SettingsLineEdit : public BaseLineEdit {
    Q_OBJECT

public:
    SettingsLineEdit(SettingsObject* setting, const QString& text, QWidget* parent = nullptr);

    static SettingsLineEdit* create(SettingsObject* setting, const QString& label, QWidget* parent);
    static SettingsLineEdit* create(const QString& name, QWidget* parent);
    SettingsObject* getSetting() const { return m_Setting; }

signals:
    void invalidOption(QString opt);

private slots:
    void strValueChanged(QString text);
    void settingsValueChanged(SettingsObject* setting);

private:
    SettingsObject* m_Setting;
    QString m_InitialText;
};

class SettingsCheckBox : public BaseCheckBox {
    Q_OBJECT

public:
    SettingsCheckBox(SettingsObject* setting, QWidget* parent = nullptr);

    static SettingsCheckBox* create(SettingsObject* setting, QWidget* parent);
    // The constructor takes no text, so this overload has to supply it to the box itself.
    static SettingsCheckBox* create(SettingsObject* setting, const QString& text, QWidget* parent);
    SettingsObject* getSetting() const { return m_Setting; }

protected slots:
    // Virtual, so a subclass can replace the reaction to a toggle; a connection made to this slot
    // still reaches the override.
    virtual void handleToggled(bool checked);

private:
    bool m_IgnoreNextToggle = false;
    SettingsObject* m_Setting;
};
