// A Lua test mode as a small panel of controls over the main window. A test
// mode is a function in the test-mode Lua environment's table "TestMode";
// called without arguments it returns a table of controls: radio groups
// ("radio"), sliders ("slider"), two-position toggles ("toggle"), sliders
// with a text per value ("dslider") and combo boxes ("combobox"), each a
// table with "ui", "name", "index", "callback" and its own fields, at the top
// level or inside tables with "ui" = "tab" and a "title". Every change of a
// control calls its table's current "callback".
//
// Every call into Lua (the test mode, the callbacks) is a protected, bounded
// call: a script error is logged and shown as a toast, the dialog stays, and
// a test mode that fails when called shows its error instead of controls.
// Fields are read raw, so no metamethod of a script runs outside a
// protected call. The panel folds up to its title bar.
#pragma once

#include "dialogs/BaseDialog.h"
#include "engineering/LuaRef.h"

#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <vector>

class BaseButtonGroup;
class BaseComboBox;
class BasePushButton;
class BaseSliderRange;
class BaseSliderToggle;
class QTabWidget;

class LuaTestModeDialog : public BaseDialog {
    Q_OBJECT

public:
    // The function form: the test-mode function of the environment's state.
    LuaTestModeDialog(QString title, const LuaValue& testMode, BaseDialog::DialogType type, QWidget* parent);
    // The expression form: runs the chunk (Lua source) and takes its first
    // result as the test-mode function. A chunk that fails shows its error.
    LuaTestModeDialog(QString title, const std::string& expression, BaseDialog::DialogType type, QWidget* parent);
    // The frame, the style and the fold button, no controls.
    LuaTestModeDialog(QString title, BaseDialog::DialogType type, QWidget* parent);

    // Writes a table to standard output; a table met again is not entered.
    static void printTable(const LuaValue& table);

    // The text of the dialog's one label when it has no controls (the
    // test mode's error or the wrong-result notice); empty otherwise.
    QString noticeText() const { return m_NoticeText; }

public slots:
    void collapseExpand();

private:
    void addWidgets(const LuaValue& table);
    std::vector<std::string> getTableKeys(const LuaValue& table) const;
    std::map<std::string, std::vector<LuaValue>> parseToMap(const std::vector<LuaValue>& tabs) const;
    void sortTableVector(std::vector<LuaValue>& tables) const;
    void parseTestMode(const std::vector<LuaValue>& controls);
    void parseTestMode(const std::map<std::string, std::vector<LuaValue>>& tabs);
    // tab -1: the top level.
    void buildControl(const LuaValue& control, int tab);
    int addTab(std::string title);

    BaseSliderToggle* addToggle(QString name, QStringList options, int initial, QWidget* parent);
    BaseSliderRange* addSlider(QString name, int min, int max, int step, int initial, QWidget* parent);
    BaseSliderRange* addDiscreteSlider(QString name, int min, int max, int step, int initial, QStringList labels,
                                       QWidget* parent);
    BaseButtonGroup* addRadio(QString name, QStringList options, QString initial, QWidget* parent);
    BaseComboBox* addComboBox(QString name, QStringList options, QString initial, QWidget* parent);
    BaseSliderToggle* addToggleToTab(QString name, QStringList options, int initial, int tab, QWidget* parent);
    BaseSliderRange* addSliderToTab(QString name, int min, int max, int step, int initial, int tab, QWidget* parent);
    BaseSliderRange* addDiscreteSliderToTab(QString name, int min, int max, int step, int initial, QStringList labels,
                                            int tab, QWidget* parent);
    BaseButtonGroup* addRadioToTab(QString name, QStringList options, QString initial, int tab, QWidget* parent);
    BaseComboBox* addComobBoxToTab(QString name, QStringList options, QString initial, int tab, QWidget* parent);

    QFormLayout* formFor(int tab) const;
    // The widget's row owner: a control widget made without parent.
    void adopt(QWidget* widget);
    // Calls the control's current "callback" with what push puts on the stack.
    void callCallback(const LuaValue& control, const std::function<int(lua_State*)>& push);
    void showNotice(const QString& text);
    void finishConstruction();
    QString findTestModeName(const LuaValue& function) const;

    QVBoxLayout* m_MainLayout = nullptr;
    QFormLayout* m_FormLayout = nullptr;
    QWidget* m_ContentWidget = nullptr;
    QTabWidget* m_TabWidget = nullptr;
    BasePushButton* m_CollapseButton = nullptr;
    bool m_FirstCollapse = true;
    QString m_NoticeText;
};
