// The remote-control server: a TCP listener (loopback only unless external
// access is switched on) with one IpcClient per connection, message filters
// that see commands before the interpreter, and the server side of pairing:
// the store of paired clients, at most one pending pairing request and the
// operator's answer to it.
//
// Only one remote peer may be at the gate at a time; loopback peers are never
// refused. A pending pairing request expires after two minutes.
//
// The operator's question about a request is announced from the event loop,
// never from inside the peer's read handler: whatever the question does
// while it waits, the peer's connection may go in the meantime. A request
// whose peer left or that expired is withdrawn (notifyPairingWithdrawn), and
// its question is to close; an answer to it does nothing.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>

class IpcClient;
class IpcCommandHost;
class IpcKnownClientsStore;
class QTcpServer;
class QTimer;
class Settings;
struct KnownClient;

class IpcMessageFilter {
public:
    virtual ~IpcMessageFilter() = default;
    // True when the filter has handled the message.
    virtual bool filterIpcMessage(IpcClient* client, const QString& message) = 0;
};

class IpcServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 c_DefaultPort = 49152;
    static constexpr int c_PairingRequestLifetimeMs = 120000;
    // Connections of one address (all local processes are one) at a time;
    // one more is closed at once.
    static constexpr int c_MaxConnectionsPerPeer = 8;

    // The server the settings registry started, or null while none runs.
    // The registry keeps it as a plain object (it sits below this library):
    // this is the one place that says what it is.
    static IpcServer* running();

    struct PendingPair {
        QPointer<IpcClient> client;
        QString name;
        QString code;
        QByteArray clientPublicKey;
        QByteArray serverPrivateKey;
        QByteArray transcriptHash;
        QTimer* expiry = nullptr; // child of the server
    };

    IpcServer(Settings* settings, const QHostAddress& address, const quint16& port, QObject* parent = nullptr);
    IpcServer(Settings* settings, QObject* parent = nullptr);
    // storePath: where the paired clients are kept (tests); empty: the default.
    IpcServer(Settings* settings, const QHostAddress& address, const quint16& port, const QString& storePath,
              QObject* parent);
    ~IpcServer() override;

    bool isListening() const;
    quint16 getListeningPort() const { return m_Port; }
    // The port the listener is bound to (differs from the given one for 0).
    quint16 boundPort() const;
    QList<IpcClient*> getClients() const { return m_Clients; }
    bool isExternalAccessEnabled() const { return m_ExternalAccess; }
    bool enableExternalAccess();
    void disableExternalAccess();
    void installMessageFilter(IpcMessageFilter* filter);
    void removeMessageFilter(IpcMessageFilter* filter);
    bool filterMessage(IpcClient* client, const QString& message);

    // What the commands reach above this library; not owned.
    void setCommandHost(IpcCommandHost* host) { m_CommandHost = host; }
    IpcCommandHost* commandHost() const { return m_CommandHost; }

    // Pairing.
    bool canAcceptPairInit(const QString& name) const;
    bool submitPairInit(IpcClient* client, const QString& name, const QByteArray& clientPublicKey,
                        const QByteArray& serverPrivateKey, const QByteArray& serverPublicKey);
    bool verifyAuthMsg(const QUuid& clientId, const QByteArray& token);
    int getKnownClientCount() const;
    QList<KnownClient> getKnownClientsSnapshot() const;
    bool revokeClient(const QUuid& clientId);

signals:
    void notifyPairingRequest(const QUuid& requestId, const QString& name, const QString& code);
    void notifyPairingWithdrawn(const QUuid& requestId);
    void notifyKnownClientsChanged();
    void notifyPairingStorageFailed(const QString& name);

public slots:
    void resolvePairingRequest(const QUuid& requestId, bool accepted);

private slots:
    void handleNewConnection();
    void removeClient(QObject* object);

private:
    void expirePairingRequest(const QUuid& requestId);
    void announcePairingRequest(const QUuid& requestId);
    static void wipePair(PendingPair& pair);

    Settings* m_Settings; // not owned
    QTcpServer* m_Listener; // child
    quint16 m_Port;
    QList<IpcClient*> m_Clients;
    QList<IpcMessageFilter*> m_Filters;
    bool m_ExternalAccess = false;
    IpcCommandHost* m_CommandHost = nullptr;
    std::unique_ptr<IpcKnownClientsStore> m_Store;
    QHash<QUuid, PendingPair> m_PendingPairs;
};
