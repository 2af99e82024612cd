#include "models/QyrLiteModel.h"

#include "core/Log.h"
#include "models/ModelHost.h"
#include "settings/SettingName.h"
#include "varnisk/CtrlVarnisk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

QyrLiteModel::QyrLiteModel(ModelHost* host, QObject* parent)
    : BaseModel(LITE, QStringLiteral("Qyr Lite"), host, Hidden, parent)
{
}

QWidget* QyrLiteModel::createBottomButtonBar()
{
    // A new bar on every call; the main window asks once and keeps it.
    return m_Host ? m_Host->createBottomButtonBar(LITE) : nullptr;
}

QCursor QyrLiteModel::getDefaultCursor()
{
    return QCursor(Qt::BlankCursor);
}

bool QyrLiteModel::isDisplayPresent()
{
    return CtrlVarnisk::isDisplayPortConnected();
}

QList<Quellmar::ProgKeyFunc> QyrLiteModel::getSupportedProgKeyFuncs() const
{
    QList<Quellmar::ProgKeyFunc> functions = BaseModel::getSupportedProgKeyFuncs();
    functions.removeAll(Quellmar::ProgKeyFunc::KelbryPreg);
    functions.removeAll(Quellmar::ProgKeyFunc::KelbryAging);
    return functions;
}

void QyrLiteModel::appendReapplySettings(QStringList& names)
{
    for (const SettingKey name :
         {SettingName::KeyFlipRightLeft, SettingName::KeyFlipUpDown, SettingName::TopInfo, SettingName::SideInfo,
          SettingName::LogoScale, SettingName::StateIconScale, SettingName::IdleIconScale,
          SettingName::BatteryIconScale, SettingName::KeyLockIconScale, SettingName::TriangleKeyMap})
        names << name.toString();
}

bool QyrLiteModel::setLeftRightFlipped(int flipped)
{
    m_LeftRightFlipped = flipped != 0;
    return true;
}

bool QyrLiteModel::setUpDownFlipped(int flipped)
{
    m_UpDownFlipped = flipped != 0;
    return true;
}

bool QyrLiteModel::setTriKeyAction(Quellmar::ProgKeyFunc function)
{
    m_TriKeyAction = function;
    return true;
}

bool QyrLiteModel::handlePreFilterKeyEvents(QObject* receiver, QKeyEvent* event)
{
    const bool flipOutsideLive = m_UpDownFlipped && getCurrentSystemState() != Quellmar::Normal;
    switch (event->key()) {
    case Quellmar::Key_GainPlus:
        if (!canModifyGainKey())
            return false;
        return sendKeyEvent(receiver, event, m_LeftRightFlipped ? Quellmar::Key_Left : Quellmar::Key_Right);
    case Quellmar::Key_GainMinus:
        if (!canModifyGainKey())
            return false;
        return sendKeyEvent(receiver, event, m_LeftRightFlipped ? Quellmar::Key_Right : Quellmar::Key_Left);
    case Quellmar::Key_Up:
        return flipOutsideLive && sendKeyEvent(receiver, event, Quellmar::Key_Down);
    case Quellmar::Key_Down:
        return flipOutsideLive && sendKeyEvent(receiver, event, Quellmar::Key_Up);
    default:
        return filterSharedKey(receiver, event);
    }
}

bool QyrLiteModel::handlePostFilterKeyEvents(QObject* receiver, QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->key() != Quellmar::Key_TriangleUp)
        return false;
    if (getCurrentSystemState() == Quellmar::Menu)
        return requestHelp();
    return handleProgrammableKey(m_TriKeyAction, receiver, event);
}
