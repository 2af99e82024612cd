// The base of the device variants (QyrLiteModel, QyrProModel).
//
// Partial: the variant id and its reading from the boot environment, which
// the settings registry needs for its "ModelID" information setting, and
// what the variant catalogues and the Save key's action set: the
// information bars, the icon scales, the programmable keys' functions and
// the cursor time-out. The shell hands the variant the items it scales
// (setDisplayItems) and follows the active image area through
// activeAreaChanged. The event filter, cursor modes, key lock and the key
// handling come with the device variants.
#pragma once

#include "core/Quellmar.h"
#include "utilities/JsonPlog.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>

class QGraphicsItem;
class QWidget;

class BaseModel : public QObject {
    Q_OBJECT

public:
    enum ModelId { LITE = 0, PRO = 1 };
    Q_ENUM(ModelId)

    // What the Save key stores.
    enum class SaveBtnAction { Image = 0, Video = 1 };
    Q_ENUM(SaveBtnAction)

    // The image area the information bars share: 1024 by 768 pixels.
    static const int c_ImageWidth = 1024;
    static const int c_ImageHeight = 768;
    // The key-lock icon is drawn at value x 0.05 / 100 (0.035 at start).
    static constexpr double c_KeyLockScaleUnit = 0.05;

    // The items the catalogues scale and show; any may be null.
    struct DisplayItems {
        QWidget* topInfo = nullptr;
        QWidget* sideInfo = nullptr;
        QGraphicsItem* logo = nullptr;
        QGraphicsItem* batteryIcon = nullptr;
        QGraphicsItem* keyLockIcon = nullptr;
        QGraphicsItem* idleIcon = nullptr;
        QList<QGraphicsItem*> stateIcons; // with the recording status item
        QObject* stateMachine = nullptr;
    };

    // The variant named by the boot variable "model_id"; LITE, with an error
    // naming the caller's place, when it is missing or unknown.
    static ModelId getBaseModelId(const JsonSourceLocation& location = JsonSourceLocation::current());

    void setDisplayItems(const DisplayItems& items) { m_Items = items; }

    bool setSaveKeyAction(const BaseModel::SaveBtnAction& action);
    SaveBtnAction getSaveKeyAction() const { return m_SaveKeyAction; }

    bool setTopInfoVisible(int visible);
    bool setSideInfoVisible(int visible);
    bool setCompanyIconScale(int percent);
    bool setStateIconScale(int percent);
    bool setIdleIconScale(int percent);
    bool setBatteryIconScale(int percent);
    bool setKeyLockIconScale(int value);
    virtual void setCursorTimeout(const int& seconds);

    // The functions the programmable keys may run, in key order.
    virtual QList<Quellmar::ProgKeyFunc> getSupportedProgKeyFuncs() const;

    QRect activeArea() const;
    const QTimer& cursorTimer() const { return m_CursorTimer; }
    QTimer& cursorTimer() { return m_CursorTimer; }

signals:
    // The part of the image area the visible bars leave free.
    void activeAreaChanged(const QRect& area);

protected:
    explicit BaseModel(QObject* parent = nullptr);

private:
    bool setBarVisible(QWidget* bar, bool visible, bool& stored);
    static double scaleFactor(int percent) { return 1.0 + percent / 100.0; }

    SaveBtnAction m_SaveKeyAction = SaveBtnAction::Image;
    DisplayItems m_Items;
    bool m_TopInfoVisible = true;
    bool m_SideInfoVisible = true;
    QTimer m_CursorTimer;
};
