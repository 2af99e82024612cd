// The base of the two device variants (QyrLiteModel, QyrProModel). The
// main window creates one variant at start and keeps it for the life of the
// process; whatever differs between the scanner variants is reached through
// it.
//
// The variant is the application's event filter: every event of the process
// passes eventFilter first, which tracks the dialogs shown, applies the key
// lock, restarts the pointer's auto-hide, lets the variant rewrite keys, and
// offers the event to a stack of pushed filters (the most recently pushed
// first) before the variant's own handling of what none consumed
// (programmable keys, help). It also keeps the cursor modes and the count of
// override cursors set through it, runs the programmable keys' functions and
// drives the information bars and overlay scales the variant catalogues set.
//
// Everything above the controllers (the main window, the state machine, the
// widget kit) is reached through the ModelHost the shell hands in; without
// one the variant still filters keys and keeps its cursor, and every call
// that needs the host fails with a logged error.
#pragma once

#include "core/Quellmar.h"
#include "utilities/JsonPlog.h"

#include <QCursor>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QTimer>

class ClockTimer;
class ModelHost;
class QDialog;
class QKeyEvent;
class QMouseEvent;
class QWidget;

class BaseModel : public QObject {
    Q_OBJECT

public:
    enum ModelId { LITE = 0, PRO = 1 };
    Q_ENUM(ModelId)

    // Pointer behaviour: always shown, never shown, or shown until the
    // trackpad has been idle for the time-out.
    enum CursorMode : int { Visible = 0, Hidden = 1, AutoHide = 2 };
    Q_ENUM(CursorMode)

    // What the Save key stores.
    enum class SaveBtnAction { Image = 0, Video = 1 };
    Q_ENUM(SaveBtnAction)

    // The screen the bars share: 1024 by 768 pixels.
    static const int c_ImageWidth = 1024;
    static const int c_ImageHeight = 768;
    // Without a cursor time-out, how long a modal dialog puts off hiding.
    static constexpr int c_ModalRetryMs = 500;
    // The toasts of the programmable keys stay 2 s.
    static const int c_ToastMs = 2000;

    ~BaseModel() override;

    // The variant named by the boot variable "model_id"; LITE, with an error
    // naming the caller's place, when it is missing or unknown.
    static ModelId getBaseModelId(const JsonSourceLocation& location = JsonSourceLocation::current());

    QString getName() const { return m_Name; }
    ModelId getModelId() const { return m_ModelId; }
    // "lite" or "pro": the variant's resource directory.
    QString getResourceDirName() const;
    Quellmar::SystemStateId getCurrentSystemState() const { return m_CurrentSystemState; }
    ModelHost* getHost() const { return m_Host; }

    // Screen furniture, driven by the variant catalogues.
    virtual QWidget* createBottomButtonBar() = 0;
    virtual QString getStyleSheet();
    virtual QCursor getDefaultCursor() = 0;
    virtual bool isDisplayPresent() = 0;
    virtual QList<Quellmar::ProgKeyFunc> getSupportedProgKeyFuncs() const;
    virtual void setCursorTimeout(const int& seconds);
    int getCursorTimeout() const;
    // The picture of the triangle key, which opens the help.
    virtual QIcon getContextMenuKeyIcon();
    // A variant loads its catalogue here and names its settings to re-apply.
    // Both variants' catalogues ("modelSettingsQyrLite.jsonc",
    // "modelSettingsQyrPro.jsonc") are loaded by the shell right after it
    // builds the variant: the catalogue's factory lives above the variants.
    virtual bool loadModelSettings();
    virtual void appendReapplySettings(QStringList& names);
    // Whether the gain keys act as arrow keys: outside live scanning always;
    // in it only while a widget other than the main window has the focus.
    bool canModifyGainKey();

    bool setTopInfoVisible(int visible);
    bool setSideInfoVisible(int visible);
    bool setCompanyIconScale(int percent);
    bool setStateIconScale(int percent);
    bool setIdleIconScale(int percent);
    bool setBatteryIconScale(int percent);
    bool setKeyLockIconScale(int percent);
    // Asks the state machine for the help menu; true in every case, so a key
    // handled with it is consumed.
    bool requestHelp();

    // The event filter and its stack of pushed filters.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void pushEventFilter(QObject* filter);
    QList<QObject*> eventFilters() const { return m_EventFilters; }
    virtual bool hasOpenDialogs() const;
    bool isKeyLocked() const { return m_KeyLocked; }
    // A copy of event with another key code, delivered at once to receiver;
    // true, and event is accepted: it goes to no parent of its own receiver.
    bool sendKeyEvent(QObject* receiver, QKeyEvent* event, Qt::Key key);
    bool sendKeyEvent(QObject* receiver, QKeyEvent* event, Quellmar::KeyCodes key);
    // Delivers event itself to receiver while the filter stands aside; true,
    // and event is accepted afterwards, as above.
    bool sendEvent(QObject* receiver, QEvent* event);
    // The Record key goes to the main window: false when it already does.
    bool redispatchRecordingKey(QObject* receiver, QKeyEvent* event);
    // What both variants do with a key their own switch leaves: Save and
    // Record filtered, any other not consumed.
    bool filterSharedKey(QObject* receiver, QKeyEvent* event);
    virtual bool filterSaveKeyPressed(QObject* receiver, QKeyEvent* event);
    bool setSaveKeyAction(const BaseModel::SaveBtnAction& action);
    SaveBtnAction getSaveKeyAction() const { return m_SaveKeyAction; }

    // Cursor modes and the override cursors set through the variant.
    void setCursorMode(const BaseModel::CursorMode& mode);
    void restoreCursorMode();
    void changeCursorMode(const BaseModel::CursorMode& mode);
    CursorMode getCursorMode() const { return m_CursorMode; }
    QList<CursorMode> cursorModes() const { return m_CursorModes; }
    bool isCursorHidden() const { return m_CursorHidden; }
    int overrideCount() const { return m_OverrideCount; }
    void restartAutoHideCursor();
    void setOverrideCursor(const QCursor& cursor);
    void restoreOverrideCursor();
    void restoreAllOverrideCursor();
    void installDefaultCursor();
    const QTimer& cursorTimer() const { return *m_CursorTimer; }
    QTimer& cursorTimer() { return *m_CursorTimer; }
    const ClockTimer& modalRetryTimer() const { return *m_ModalRetryTimer; }

    // Programmable keys.
    virtual bool handleProgrammableKey(const Quellmar::ProgKeyFunc& function, QObject* receiver, QKeyEvent* event);
    void activateKelbryModel(Quellmar::ProgKeyFunc function);
    QWidget* getTagPage() const { return m_TagDialog; }

public slots:
    void popEventFilter(QObject* filtObj);
    virtual void toggleKeyLock();
    QRectF getActiveAreaRect(bool menu, bool top, bool side);
    QRectF getActiveAreaRect();
    void hideCursor();
    // The state machine's stateChanged; the shell connects it.
    virtual void handleSystemStateChanged(const Quellmar::SystemStateId& state);

protected:
    // Called by the variants' constructors only.
    BaseModel(const BaseModel::ModelId& id, const QString& name, ModelHost* host, const BaseModel::CursorMode& mode,
              QObject* parent);

    virtual bool filterApplicationEvents(QObject* watched, QEvent* event);
    virtual bool handlePreFilterKeyEvents(QObject* receiver, QKeyEvent* event);
    virtual bool handlePostFilterKeyEvents(QObject* receiver, QKeyEvent* event);
    virtual bool handlePreFilterMouseEvents(QObject* receiver, QMouseEvent* event);
    virtual bool handlePostFilterMouseEvents(QObject* receiver, QMouseEvent* event);

    QObject* mainWindow() const;
    void handleCursorChanged();

    ModelHost* m_Host; // not owned

private:
    bool setBarVisible(bool visible, bool top);
    void toggleTagPage();
    void forgetDialog(QDialog* dialog);
    static QString describe(QObject* object);

    ModelId m_ModelId;
    QString m_Name;
    bool m_SideInfoVisible = false;
    bool m_TopInfoVisible = false;
    bool m_SendingEvent = false;
    bool m_KeyLocked = false;
    QList<QObject*> m_EventFilters; // top is the last element
    QMap<QObject*, QString> m_EventFilterNames;
    QCursor m_Cursor;
    bool m_OverrideIsBlank = false;
    int m_OverrideCount = -1;
    CursorMode m_CursorMode;
    bool m_CursorHidden = true;
    QTimer* m_CursorTimer; // child
    ClockTimer* m_ModalRetryTimer; // child: hideCursor again while modal, without a time-out
    QList<CursorMode> m_CursorModes; // bottom element never removed
    Quellmar::SystemStateId m_CurrentSystemState = Quellmar::Normal;
    QWidget* m_TagDialog = nullptr; // parented to the main window
    SaveBtnAction m_SaveKeyAction = SaveBtnAction::Image;
    QList<QDialog*> m_OpenDialogs;
    QMap<QDialog*, QMetaObject::Connection> m_DialogConnections;
};
