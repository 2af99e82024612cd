// The command interpreter of one remote-control connection. A command is
// "caller;command;arg1;..." and gets exactly one reply, "OK: ..." or
// "ERROR: ...". The commands read and change settings, post key presses to
// the focused window, change the system and scan state, report the model,
// restart the application and run the help screenshots.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <functional>

class IpcCommandHost;
class Settings;
class SettingsObject;

class IpcCommands {
public:
    using Handler = bool (IpcCommands::*)(const QStringList& arguments, QString& reply);
    struct CmdDef {
        int order = 0;
        QString name;
        QStringList helpLines;
        QStringList argNames;
        bool stripCaller = false;
        Handler handler = nullptr;
    };
    // The host is asked for at each use: it is the server's, and the
    // connection may outlive it.
    using HostLookup = std::function<IpcCommandHost*()>;

    IpcCommands(Settings* settings, HostLookup host);

    // The reply to one command message.
    QString interpret(const QString& message);

    // A "restart" was answered; the restart waits for the peer to go.
    bool restartRequested() const { return m_RestartRequested; }
    void clearRestartRequest() { m_RestartRequested = false; }

private:
    void addCommand(const QString& name, const QStringList& argNames, const QStringList& helpLines, Handler handler,
                    bool stripCaller);
    void addCommand(const QString& name, const QStringList& argNames, const QString& helpLine, Handler handler,
                    bool stripCaller);
    void registerCommands();
    IpcCommandHost* host() const { return m_Host ? m_Host() : nullptr; }

    bool help(const QStringList& arguments, QString& reply);
    bool setSetting(const QStringList& arguments, QString& reply);
    bool getSetting(const QStringList& arguments, QString& reply);
    bool listSettings(const QStringList& arguments, QString& reply);
    bool postKeyEvent(const QStringList& arguments, QString& reply);
    bool restartQuellmar(const QStringList& arguments, QString& reply);
    bool changeSysState(const QStringList& arguments, QString& reply);
    bool setScanState(const QStringList& arguments, QString& reply);
    bool getScanState(const QStringList& arguments, QString& reply);
    bool getModel(const QStringList& arguments, QString& reply);
    bool generateScreenshots(const QStringList& arguments, QString& reply);
    bool getScreenshotStatus(const QStringList& arguments, QString& reply);

    QJsonObject getSettingAsJson(SettingsObject* setting);
    bool listSetting(const QString& name, QString& reply);
    QString listAllSettings();

    int m_NextOrder = 0;
    QMap<QString, CmdDef> m_Commands;
    Settings* m_Settings; // not owned
    HostLookup m_Host;
    bool m_RestartRequested = false;
};
