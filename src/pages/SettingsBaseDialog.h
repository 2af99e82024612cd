// The base of every settings page: a dialog whose content is a form of
// rows, most of them editors bound to a named setting. A row disappears
// while its setting is disabled and returns in its old place; Up and Down
// walk the rows in the order they were added and wrap around through the
// Back button. Build: base constructor, rows, then finalize() once.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QList>
#include <QPair>
#include <QStackedWidget>

class BaseSliderRange;
class BaseSliderToggle;
class SettingsCheckBox;
class SettingsComboBox;
class SettingsLineEdit;
class SettingsObject;
class SettingsSlider;
class QScrollArea;

// A form whose row labels hide and show with their field widgets.
class HidingFormLayout : public QFormLayout {
    Q_OBJECT

public:
    explicit HidingFormLayout(QWidget* parent = nullptr);

    void addRow(QWidget* label, QWidget* field);
    void addRow(const QString& labelText, QWidget* field);
    void addRow(QWidget* label, QLayout* field) { QFormLayout::addRow(label, field); }
    void addRow(const QString& labelText, QLayout* field) { QFormLayout::addRow(labelText, field); }
    void addRow(QWidget* widget) { QFormLayout::addRow(widget); }
    void addRow(QLayout* layout) { QFormLayout::addRow(layout); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class SettingsBaseDialog : public BaseDialog {
    Q_OBJECT

public:
    struct SettingCtrlWidget {
        QWidget* widget = nullptr;
        QLayout* layout = nullptr;
        QWidget* firstFocus = nullptr;
        QWidget* lastFocus = nullptr;
        QString label;
        HidingFormLayout* formLayout = nullptr;
        SettingsObject* setting = nullptr;
        bool inLayout = true;
        bool customFocus = false;
        SettingCtrlWidget* previous = nullptr;
    };
    enum SettingWidgetType { Slider = 0, ComboBox = 1, LineEdit = 2, CheckBox = 3 };

    SettingsBaseDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent, bool showBack = true,
                       QLayout* contentLayout = nullptr);
    ~SettingsBaseDialog() override;

    virtual bool addToLayout(QLayout* layout, QString label);
    virtual bool addToLayout(QLayout* layout, QWidget* focusWidget, QString label);
    virtual bool addToLayout(QLayout* layout, QWidget* firstFocus, QWidget* lastFocus, QString label);
    virtual bool addToLayout(QWidget* widget, QString label);
    virtual bool addToLayout(BaseSliderToggle* toggle, QString label);
    virtual bool addToLayout(BaseSliderRange* range, QString label);
    virtual bool addToLayout(QStackedWidget* stack, QString label);
    virtual void hideInLayout(QWidget* widget);
    virtual void showInLayout(QWidget* widget);
    virtual QWidget* addSetting(QString name, SettingWidgetType type, QString label = QString(),
                                QString objectName = QString());
    virtual void finalize();
    virtual void createDebugModeSettings() { }

    SettingsSlider* addSettingSlider(QString name, QString label = QString(), QString objectName = QString());
    SettingsComboBox* addSettingComboBox(QString name, QString label = QString(), QString objectName = QString());
    SettingsComboBox* addSettingComboBox(QString name, QStringList itemTexts, QString label,
                                         QString objectName = QString());
    SettingsLineEdit* addSettingLineEdit(QString name, QString label = QString(), QString objectName = QString());
    SettingsCheckBox* addSettingCheckBox(QString name, QString label = QString(), bool noBoxText = false,
                                         QString objectName = QString());
    bool addSettingWidget(QWidget* widget, SettingsObject* setting, QString label);
    bool addLayout(HidingFormLayout* form, bool makeCurrent);
    void setCurrentLayout(HidingFormLayout* form);
    QLayout* contentLayout() const { return m_ContentLayout; }
    void setComboSizeAdjustPolicy(QComboBox::SizeAdjustPolicy policy) { m_ComboSizeAdjustPolicy = policy; }
    QComboBox::SizeAdjustPolicy getComboSizeAdjustPolicy() const { return m_ComboSizeAdjustPolicy; }
    bool addDebugSettings();

    void updateTabOrder();
    QWidget* getFirstInFocusChain() const { return m_FirstInFocusChain; }
    QWidget* getLastInFocusChain() const { return m_LastInFocusChain; }
    bool setFocusWidgets(QWidget* widget, QWidget* firstFocus, QWidget* lastFocus);
    bool clearFocusWidgets(QWidget* widget);
    QList<SettingCtrlWidget*> rows() const { return m_SettingCtrlWidgets; }

    QPair<QWidget*, QWidget*> resolveTargets(const SettingCtrlWidget* ctrl) const;
    bool containsTrackedDescendant(const SettingCtrlWidget* ctrl) const;
    // The rows' scroll area once they were taller than the room the screen
    // leaves the page (each focused row is scrolled into view); null while
    // they fit.
    QScrollArea* scrollArea() const { return m_ScrollArea; }
    // Fits the rows to the room, then sizes and places the page.
    void adjustSize() override;

protected:
    bool focusNextPrevChild(bool next) override;

private slots:
    void handleEnableChanged(SettingCtrlWidget* ctrl, bool visible);
    void removeFromLayout(SettingCtrlWidget* ctrl);

private:
    bool addRecord(QWidget* widget, QLayout* layout, const QString& label);
    SettingCtrlWidget* findRow(QWidget* widget) const;

    // The height the screen leaves a page: the window's between the top
    // strip and the soft keys.
    int roomForPage() const;
    // Moves the rows into a scroll area.
    void scrollRows();
    // Rows taller than the room go into a scroll area as tall as the room.
    void fitRows();

    QLayout* m_ContentLayout;
    QScrollArea* m_ScrollArea = nullptr;
    QList<SettingCtrlWidget*> m_SettingCtrlWidgets;
    QLayout* m_CurrentLayout;
    QWidget* m_FirstInFocusChain = nullptr;
    QWidget* m_LastInFocusChain = nullptr;
    QComboBox::SizeAdjustPolicy m_ComboSizeAdjustPolicy = QComboBox::AdjustToContentsOnFirstShow;
};
