/*
 * Keeps the paired clients in a table in memory and mirrors it to a JSON file. The constructor
 * loads the file; addEntry() and removeEntry() change the table, write it out whole and undo the
 * change if the write fails, so memory and disk agree on who is paired. verifyAuthMsg() checks a
 * token against the stored hash and refreshes the time that addEntry() uses to pick whom to evict.
 * These methods hold m_Lock for their whole change. The static helpers compute the hashes, codes
 * and name checks and touch no table.
 */
#include "connectivity/IpcKnownClientsStore.h"

#include "core/Log.h"
#include "settings/Settings.h"
#include "utilities/AtomicFile.h"
#include "utilities/JsonNumber.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRandomGenerator64>
#include <QtEndian>

#include <algorithm>
#include <limits>

const QString IpcKnownClientsStore::c_FileName = QStringLiteral("ipc-known-clients.json");

namespace {

qint64 nowUnix()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString bracedId(const QUuid& id)
{
    return id.toString(QUuid::WithBraces);
}

} // namespace

IpcKnownClientsStore::IpcKnownClientsStore()
    : IpcKnownClientsStore(defaultPath())
{
}

// A failed load leaves an empty but usable table, so the clients have to pair again. A file that
// does not exist is no failure.
IpcKnownClientsStore::IpcKnownClientsStore(const QString& path)
    : m_Path(path)
{
    if (!loadFromDisk())
        m_Table.clear();
}

QString IpcKnownClientsStore::defaultPath()
{
    QString dir = Settings::usersDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + c_FileName;
}

int IpcKnownClientsStore::getCount() const
{
    QMutexLocker locker(&m_Lock);
    return m_Table.size();
}

QList<KnownClient> IpcKnownClientsStore::getSnapshot() const
{
    QMutexLocker locker(&m_Lock);
    return m_Table.values();
}

// Accepts 1 to 64 UTF-16 code units without control characters such as a line break.
// loadFromDisk() applies the same rule, so tightening it also drops stored clients whose names no
// longer fit.
bool IpcKnownClientsStore::isPairInitFormatValid(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Hashes the two parts as one run of bytes, so both sides must pass them in the same order to get
// the same result.
QByteArray IpcKnownClientsStore::computeTranscriptHash(const QByteArray& first, const QByteArray& second)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(first);
    hash.addData(second);
    return hash.result();
}

QString IpcKnownClientsStore::computeSasCode(const QByteArray& transcriptHash)
{
    if (transcriptHash.size() < 4)
        return QString();
    // The first four bytes, big-endian, reduced to six decimal digits: 00 0F 42 41 is 1000001,
    // which leaves 1 and gives "000001". The padding keeps leading zeros, so the code always has
    // six digits.
    const quint32 value = qFromBigEndian<quint32>(transcriptHash.constData());
    return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
}

QByteArray IpcKnownClientsStore::computeSha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

bool IpcKnownClientsStore::equalsConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differences of all bytes instead of stopping at the first, so the time taken
    // does not tell how much of the value matched. Only a difference in length returns early.
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

void IpcKnownClientsStore::removeRefusedFile()
{
    if (!QFile::remove(m_Path))
        LOGE << "IpcKnownClientsStore: remove of corrupt file failed; next addEntry will overwrite it";
}

// Damage to the file as a whole makes the load fail and removes the file; a damaged entry is
// skipped and the others are kept. A file that cannot be opened stays in place, as its content may
// be intact.
bool IpcKnownClientsStore::loadFromDisk()
{
    QFile file(m_Path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE << "IpcKnownClientsStore: failed to open " << m_Path << ": " << file.errorString();
        return false;
    }
    if (file.size() > c_MaxFileSize) {
        LOGE << "IpcKnownClientsStore: " << m_Path << " is " << file.size() << " bytes (cap " << c_MaxFileSize
             << "); refusing to load.  Hand-edit or corruption suspected.";
        file.close();
        removeRefusedFile();
        return false;
    }
    // Bounds the read even if the file has grown since its size was checked.
    const QByteArray data = file.read(c_MaxFileSize + 1);
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        LOGE << "IpcKnownClientsStore: parse error in " << m_Path << ": "
             << (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an array"));
        removeRefusedFile();
        return false;
    }
    for (const QJsonValue& value : document.array()) {
        // Counts the entries accepted so far, so skipped ones do not use up the cap.
        if (m_Table.size() >= c_MaxCount) {
            LOGW << "IpcKnownClientsStore: file has more than " << c_MaxCount << " entries; dropping the rest.";
            break;
        }
        const QJsonObject object = value.toObject();
        KnownClient client;
        client.id = QUuid::fromString(object.value(QLatin1String("id")).toString());
        if (client.id.isNull())
            continue;
        client.name = object.value(QLatin1String("name")).toString();
        client.tokenHash = object.value(QLatin1String("token_sha256")).toString().toLatin1();
        // A time that is no whole number of seconds since 1970 counts as never.
        client.lastSeen =
            JsonNumber::integral(object.value(QLatin1String("last_seen_unix")), 0, std::numeric_limits<qint64>::max())
                .value_or(0);
        if (client.tokenHash.size() != 64) {
            LOGW << "IpcKnownClientsStore: skipping entry " << bracedId(client.id)
                 << " with malformed token hash (size " << client.tokenHash.size() << ")";
            continue;
        }
        // As written: 64 lower-case hexadecimal digits, else the next save
        // would not keep it.
        if (!std::all_of(client.tokenHash.cbegin(), client.tokenHash.cend(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            LOGW << "IpcKnownClientsStore: skipping entry " << bracedId(client.id)
                 << " with malformed token hash (not lower-case hexadecimal)";
            continue;
        }
        if (!isPairInitFormatValid(client.name)) {
            LOGW << "IpcKnownClientsStore: skipping entry " << bracedId(client.id) << " with malformed name (length "
                 << client.name.size() << ")";
            continue;
        }
        // If an id occurs twice, the later entry replaces the earlier one.
        m_Table.insert(client.id, client);
    }
    LOGI << "IpcKnownClientsStore: loaded " << m_Table.size() << " entries from " << m_Path;
    return true;
}

// Does not take m_Lock: the callers already hold it. The whole table is written each time, and
// m_LastWrite moves only on success, so after a failed write the next verifyAuthMsg() that finds
// the interval over tries again.
bool IpcKnownClientsStore::persistToDisk()
{
    QJsonArray array;
    for (const KnownClient& client : qAsConst(m_Table)) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), client.id.toString(QUuid::WithoutBraces));
        object.insert(QStringLiteral("name"), client.name);
        object.insert(QStringLiteral("token_sha256"), QString::fromLatin1(client.tokenHash));
        object.insert(QStringLiteral("last_seen_unix"), client.lastSeen);
        array.append(object);
    }
    // Synced, renamed over the table and the folder synced: a client told
    // it is paired stays paired through a power cut. A table in place
    // whose folder could not be synced counts as not written: the caller
    // takes the change back, and the client is not told.
    AtomicFile file(m_Path);
    if (file.write(QJsonDocument(array).toJson(QJsonDocument::Indented), false) != AtomicFile::Result::Saved) {
        LOGE << "IpcKnownClientsStore: " << file.errorText();
        return false;
    }
    m_LastWrite = nowUnix();
    return true;
}

// Stores only the hash of the token; the token itself leaves through the output argument and
// cannot be recovered later. id and token are set only after the table is on disk, so on false the
// caller's values are unchanged.
bool IpcKnownClientsStore::addEntry(const QString& name, QUuid& id, QByteArray& token)
{
    QMutexLocker locker(&m_Lock);
    bool evicted = false;
    KnownClient oldest;
    if (m_Table.size() >= c_MaxCount) {
        // Finds the client seen longest ago; one with time 0, never seen, goes first. Of equal
        // times the first met is taken. A copy is kept, because the eviction must be undone if the
        // write fails.
        auto candidate = m_Table.constBegin();
        for (auto it = m_Table.constBegin(); it != m_Table.constEnd(); ++it) {
            if (it->lastSeen < candidate->lastSeen)
                candidate = it;
        }
        oldest = *candidate;
        evicted = true;
        LOGW << "LRU-evicting paired client at cap " << c_MaxCount << "; uuid=" << bracedId(oldest.id).left(13)
             << " last_seen=" << QDateTime::fromSecsSinceEpoch(oldest.lastSeen).toString(Qt::ISODate);
        m_Table.remove(oldest.id);
    }
    QByteArray random(c_TokenBytes, '\0');
    // Filled in 32-bit words, so c_TokenBytes has to be a multiple of 4. The hash below is taken
    // over the hexadecimal text, not these raw bytes, and verifyAuthMsg() hashes the same text.
    QRandomGenerator64::system()->fillRange(reinterpret_cast<quint32*>(random.data()), c_TokenBytes / 4);
    const QByteArray newToken = random.toHex();
    KnownClient client;
    client.id = QUuid::createUuid();
    client.name = name;
    client.tokenHash = computeSha256Hex(newToken);
    client.lastSeen = nowUnix();
    m_Table.insert(client.id, client);
    if (!persistToDisk()) {
        // Takes out the new client and puts the evicted one back, so a failed pairing costs nobody
        // their place.
        m_Table.remove(client.id);
        if (evicted)
            m_Table.insert(oldest.id, oldest);
        return false;
    }
    id = client.id;
    token = newToken;
    return true;
}

bool IpcKnownClientsStore::removeEntry(const QUuid& id)
{
    QMutexLocker locker(&m_Lock);
    auto it = m_Table.find(id);
    if (it == m_Table.end())
        return false;
    // Copied before erase() ends the iterator, so the client can be restored. False means either
    // an unknown id or a failed write.
    const KnownClient copy = *it;
    m_Table.erase(it);
    if (!persistToDisk()) {
        m_Table.insert(copy.id, copy);
        return false;
    }
    return true;
}

bool IpcKnownClientsStore::verifyAuthMsg(const QUuid& id, const QByteArray& token)
{
    // The token arrives as hexadecimal text, two characters per byte; any other length is refused
    // without taking the lock or hashing.
    if (token.size() != 2 * c_TokenBytes)
        return false;
    QMutexLocker locker(&m_Lock);
    auto it = m_Table.find(id);
    if (it == m_Table.end())
        return false;
    if (!equalsConstantTime(computeSha256Hex(token), it->tokenHash))
        return false;
    const qint64 now = nowUnix();
    // The time in memory is refreshed at every successful proof, but written only when the last
    // write is older than the interval, which spares the disk. The outcome of that write does not
    // affect the proof: the token was right either way.
    it->lastSeen = now;
    if (now - m_LastWrite > c_LastSeenWriteInterval)
        persistToDisk();
    return true;
}
