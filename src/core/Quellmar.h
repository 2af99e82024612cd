// The namespace of the enumerations many subsystems share, registered with
// the meta-object system so their key texts can be used at run time, and
// of the free helpers that convert and display them.
#pragma once

#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Quellmar {
Q_NAMESPACE

enum EventTypes { ShowKeyboard = 1001, EnterReplay = 1002, ChangeSysState = 1003 };
Q_ENUM_NS(EventTypes)

// Graphics item types: QGraphicsItem::UserType + 1 to + 11.
enum GraphicsTypes {
    GraphicsType_Battery = 0x10001,
    GraphicsType_Focus = 0x10002,
    GraphicsType_Grid = 0x10003,
    GraphicsType_Logo = 0x10004,
    GraphicsType_Range = 0x10005,
    GraphicsType_Recording = 0x10006,
    GraphicsType_Rfid = 0x10007,
    GraphicsType_Caliper = 0x10008,
    GraphicsType_Coral = 0x10009,
    GraphicsType_AiTrafficLight = 0x1000A,
    GraphicsType_AiProgressBar = 0x1000B
};
Q_ENUM_NS(GraphicsTypes)

// The hardware keys as Qt key codes. Where two keys share a code the first
// one names it.
enum KeyCodes {
    Key_None = -1,
    Key_DepthUp = Qt::Key_Up,
    Key_Up = Qt::Key_Up,
    Key_FocusUp = Qt::Key_PageUp,
    Key_DepthDown = Qt::Key_Down,
    Key_Down = Qt::Key_Down,
    Key_FocusDown = Qt::Key_PageDown,
    Key_GainPlus = 43,
    Key_Left = Qt::Key_Left,
    Key_GainMinus = 45,
    Key_Right = Qt::Key_Right,
    Key_Record = Qt::Key_F13,
    Key_Save = Qt::Key_F12,
    Key_Freeze = Qt::Key_Escape,
    Key_Select = Qt::Key_Return,
    Key_Review = Qt::Key_F6,
    Key_Caliper = Qt::Key_MediaPlay,
    Key_Annotate = Qt::Key_F7,
    Key_Patient = Qt::Key_F8,
    Key_TriangleUp = Qt::Key_F11,
    Key_TriangleDn = Qt::Key_F10,
    Key_Oblong = Qt::Key_F9,
    Key_F1 = Qt::Key_F1,
    Key_F2 = Qt::Key_F2,
    Key_F3 = Qt::Key_F3,
    Key_F4 = Qt::Key_F4,
    Key_F5 = Qt::Key_F5
};
Q_ENUM_NS(KeyCodes)

enum SettingsCategory {
    NormalSetting = 0,
    ExamTypeSetting = 1,
    UserSetting = 3,
    ScanSetting = 4,
    ProbeSetting = 5,
    VersionSetting = 6,
    InternalSysSetting = 7
};
Q_ENUM_NS(SettingsCategory)

enum SystemStateId {
    Normal = 0,
    Menu = 1,
    Review = 2,
    Replay = 3,
    Cineloop = 4,
    Caliper = 5,
    DeepPwrDn = 6,
    Welcome = 7,
    HelpMenu = 8,
    ReplayCaliper = 9
};
Q_ENUM_NS(SystemStateId)

enum class KelbryModel { None = 0, BinaryPregnancy = 1, Aging = 2 };
Q_ENUM_NS(KelbryModel)

enum class ProgKeyFunc {
    None = 0,
    Caliper = 1,
    Snapshot = 2,
    Tag = 3,
    KelbryPreg = 4,
    KelbryAging = 5,
    KelbryToggle = 6
};
Q_ENUM_NS(ProgKeyFunc)

enum class WorkflowId { None = 0, BeefWorkflow = 1, Palvek = 2 };
Q_ENUM_NS(WorkflowId)

enum Framebuffer { GRAPHICS_FB = 0, NV12_FB = 1, SCONV_FB = 2 };
Q_ENUM_NS(Framebuffer)

// The key text of a value of an enumeration registered with the
// meta-object system; a null string for a value without a key.
template <typename E>
QString enumToString(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    const char* key = meta.valueToKey(static_cast<int>(value));
    return key ? QString::fromLatin1(key) : QString();
}

// "DeepPowerDownEnable" -> "Deep Power Down Enable".
QString convertCamelCaseToSpaced(const QString& text);
QString getWorkflowDisplayName(const Quellmar::WorkflowId& id);
QString getProgKeyFuncDisplayName(Quellmar::ProgKeyFunc function);
QStringList getProgKeyFuncLabels();
// The AI models a programmable key may switch to, most wanted first.
QList<Quellmar::KelbryModel> getKelbryModelsForProgKey(Quellmar::ProgKeyFunc function, Quellmar::KelbryModel current);

} // namespace Quellmar
