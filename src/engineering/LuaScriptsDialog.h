// The list of the Lua test modes: every "*.lua" script of the test-mode
// directory is run again in the test-mode Lua environment (its table
// "TestMode" emptied first), the names the scripts registered are listed,
// and Select opens the highlighted one in a LuaTestModeDialog. Scripts that
// fail are reported in one message box per reload; the others load.
#pragma once

#include "dialogs/BaseDialog.h"

class BaseListWidget;

class LuaScriptsDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Lua Test Modes";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    // Below the resources directory.
    static constexpr const char* c_ScriptDir = "/lua/test";

    LuaScriptsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    LuaScriptsDialog(const QString& title, QWidget* parent);
    explicit LuaScriptsDialog(QWidget* parent);

    void loadList();
    void runLua(QString name);
    BaseListWidget* list() const { return m_List; }

protected:
    // The list takes the focus when it has entries, so that Select runs the
    // highlighted test mode rather than pressing Back.
    void showEvent(QShowEvent* event) override;

private:
    BaseListWidget* m_List = nullptr;
};
