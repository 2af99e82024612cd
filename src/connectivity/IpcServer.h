// The remote-control server over the settings registry (TCP, one QString
// per message in a QDataStream).
//
// Partial: it listens on the given address and port and logs the outcome,
// which is what the registry's startIpcServer relies on; the command
// protocol and the pairing of remote clients come with the remote-control
// subsystem. Connections are accepted and closed at once until then.
#pragma once

#include <QHostAddress>
#include <QObject>

class QTcpServer;
class Settings;

class IpcServer : public QObject {
    Q_OBJECT

public:
    IpcServer(Settings* settings, const QHostAddress& address, const quint16& port, QObject* parent = nullptr);
    ~IpcServer() override;

    bool isListening() const;

private:
    Settings* m_Settings = nullptr; // not owned
    QTcpServer* m_Server = nullptr;
};
