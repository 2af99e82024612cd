// The remote-control clients the operator has paired: id, display name, the
// SHA-256 of the client's token and when it was last seen, at most 32 of
// them, kept in "ipc-known-clients.json" in the users directory. The file is
// read once when the store is made and rewritten (atomically) after every
// change; the token itself is never stored.
//
// It also holds the stateless pieces of the pairing protocol that the
// server and the gate share: the name rule, the transcript hash, the
// six-digit pairing code, the hexadecimal SHA-256 and the constant-time
// comparison.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUuid>

struct KnownClient {
    QUuid id;
    QString name;
    QByteArray tokenHash; // 64 lower-case hexadecimal characters
    qint64 lastSeen = 0; // Unix seconds
};

class IpcKnownClientsStore {
public:
    static const QString c_FileName; // "ipc-known-clients.json"
    static constexpr int c_MaxCount = 32;
    static constexpr qint64 c_MaxFileSize = 65536;
    static constexpr int c_TokenBytes = 16;
    static constexpr qint64 c_LastSeenWriteInterval = 299; // seconds

    // The default path: the users directory below the device root.
    IpcKnownClientsStore();
    explicit IpcKnownClientsStore(const QString& path);

    static QString defaultPath();
    static int getMaxCount() { return c_MaxCount; }

    int getCount() const;
    QList<KnownClient> getSnapshot() const;
    // A new client with a fresh id and token; on a full store the least
    // recently seen one makes room. False (and nothing changed, in memory
    // or on disk) when the file cannot be written.
    bool addEntry(const QString& name, QUuid& id, QByteArray& token);
    bool removeEntry(const QUuid& id);
    // Whether token is the one issued to id; a match updates its last-seen
    // time (written at most every five minutes).
    bool verifyAuthMsg(const QUuid& id, const QByteArray& token);

    static bool isPairInitFormatValid(const QString& name);
    static QByteArray computeTranscriptHash(const QByteArray& first, const QByteArray& second);
    static QString computeSasCode(const QByteArray& transcriptHash);
    static QByteArray computeSha256Hex(const QByteArray& data);
    static bool equalsConstantTime(const QByteArray& a, const QByteArray& b);

private:
    bool loadFromDisk();
    bool persistToDisk(); // with m_Lock held
    void removeRefusedFile();

    QString m_Path;
    mutable QMutex m_Lock;
    QHash<QUuid, KnownClient> m_Table;
    qint64 m_LastWrite = 0;
};
