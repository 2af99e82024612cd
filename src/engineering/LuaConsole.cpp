#include "engineering/LuaConsole.h"

#include "core/Log.h"
#include "engineering/Lua.h"

#include <QRegularExpression>

LuaConsole::LuaConsole(Lua* lua, const QString& getoptFile, const QString& commandFile)
    : m_Lua(lua)
    , m_GetoptFile(getoptFile)
    , m_CommandFile(commandFile)
{
}

void LuaConsole::setup()
{
    QString error;
    if (!m_Lua->requireFile(QStringLiteral("alt_getopt"), m_GetoptFile, &error))
        LOGE << "Lua console: " << error;
    update();
}

void LuaConsole::update()
{
    QString error;
    if (!m_Lua->runScriptFile(m_CommandFile, &error))
        LOGE << "Lua console: " << error;
}

QString LuaConsole::execute(const QString& text)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\w+)\\s?(.*)"), QRegularExpression::DotMatchesEverythingOption)
            .match(text);
    const QString name = match.hasMatch() ? match.captured(1) : QString();
    const QString arguments = match.hasMatch() ? match.captured(2) : QString();
    if (text == QLatin1String("updateLua")) {
        update();
        return QStringLiteral("Lua Cmds Updated!\n");
    }
    if (text == QLatin1String("clear"))
        return QStringLiteral("\n");
    QByteArray answer;
    QString error;
    if (!m_Lua->callCommand(name.toUtf8(), arguments.toUtf8(), &answer, &error)) {
        LOGW << "Lua console: " << error;
        return QStringLiteral("Error: %1\n").arg(error);
    }
    return QString::fromUtf8(answer);
}
