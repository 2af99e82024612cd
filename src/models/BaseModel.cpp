#include "models/BaseModel.h"

#include "core/Log.h"
#include "utilities/UbootEnv.h"

#include <QGraphicsItem>
#include <QMetaEnum>
#include <QWidget>

BaseModel::BaseModel(QObject* parent)
    : QObject(parent)
{
    m_CursorTimer.setSingleShot(true);
}

BaseModel::ModelId BaseModel::getBaseModelId(const JsonSourceLocation& location)
{
    const QString invokedFrom =
        QStringLiteral("Invoked from [%1:%2]").arg(QString::fromUtf8(location.file)).arg(location.line);
    const QString text = UbootEnv::getVar(QStringLiteral("model_id"), QString());
    const QMetaEnum meta = QMetaEnum::fromType<ModelId>();
    if (text.isNull()) {
        LOGE << invokedFrom << "Failed to get model ID from u-boot environment, default to " << meta.valueToKey(LITE);
        return LITE;
    }
    bool ok = false;
    const int value = meta.keyToValue(text.toLatin1().constData(), &ok);
    // keyToValue also accepts "LITE|PRO" and scoped spellings; only the
    // plain keys name a variant.
    if (ok && text == QLatin1String(meta.valueToKey(value)))
        return static_cast<ModelId>(value);
    LOGE << invokedFrom << "Invalid model ID " << text << " default to "
         << "LITE";
    return LITE;
}

bool BaseModel::setSaveKeyAction(const BaseModel::SaveBtnAction& action)
{
    m_SaveKeyAction = action;
    return true;
}

bool BaseModel::setBarVisible(QWidget* bar, bool visible, bool& stored)
{
    if (visible == stored)
        return true;
    if (bar)
        bar->setVisible(visible);
    stored = visible;
    emit activeAreaChanged(activeArea());
    return true;
}

bool BaseModel::setTopInfoVisible(int visible)
{
    return setBarVisible(m_Items.topInfo, visible != 0, m_TopInfoVisible);
}

bool BaseModel::setSideInfoVisible(int visible)
{
    return setBarVisible(m_Items.sideInfo, visible != 0, m_SideInfoVisible);
}

QRect BaseModel::activeArea() const
{
    const int top = m_TopInfoVisible && m_Items.topInfo ? m_Items.topInfo->height() : 0;
    const int side = m_SideInfoVisible && m_Items.sideInfo ? m_Items.sideInfo->width() : 0;
    return QRect(0, top, c_ImageWidth - side, c_ImageHeight - top);
}

bool BaseModel::setCompanyIconScale(int percent)
{
    if (!m_Items.logo)
        return false;
    m_Items.logo->setScale(scaleFactor(percent));
    return true;
}

bool BaseModel::setStateIconScale(int percent)
{
    if (!m_Items.stateMachine) {
        LOGE << "FSM is nullptr";
        return false;
    }
    for (QGraphicsItem* icon : m_Items.stateIcons)
        icon->setScale(scaleFactor(percent));
    return true;
}

bool BaseModel::setIdleIconScale(int percent)
{
    if (!m_Items.stateMachine) {
        LOGE << "FSM is nullptr";
        return false;
    }
    if (!m_Items.idleIcon)
        return false;
    m_Items.idleIcon->setScale(scaleFactor(percent));
    return true;
}

bool BaseModel::setBatteryIconScale(int percent)
{
    if (m_Items.batteryIcon)
        m_Items.batteryIcon->setScale(scaleFactor(percent));
    return true;
}

bool BaseModel::setKeyLockIconScale(int value)
{
    if (!m_Items.keyLockIcon)
        return false;
    m_Items.keyLockIcon->setScale(value * c_KeyLockScaleUnit / 100.0);
    return true;
}

void BaseModel::setCursorTimeout(const int& seconds)
{
    // A stopped timer only takes the interval; a running one restarts.
    const bool running = m_CursorTimer.isActive();
    m_CursorTimer.setInterval(seconds * 1000);
    if (running)
        m_CursorTimer.start();
}

QList<Quellmar::ProgKeyFunc> BaseModel::getSupportedProgKeyFuncs() const
{
    QList<Quellmar::ProgKeyFunc> functions;
    const QMetaEnum meta = QMetaEnum::fromType<Quellmar::ProgKeyFunc>();
    for (int i = 0; i < meta.keyCount(); ++i)
        functions << static_cast<Quellmar::ProgKeyFunc>(meta.value(i));
    return functions;
}
