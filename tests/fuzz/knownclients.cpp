// The remote control's known-clients file as the store reads it at start:
// the input is the file. Whatever it holds, the store keeps at most 32
// clients, each with an id, a name the pairing would accept and a token
// hash of 64 lower-case hexadecimal digits; a client paired on top of it
// is verified by its token, and what the store then writes reads back as
// the same table.
#include "connectivity/IpcKnownClientsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    std::abort();
}

bool isHashText(const QByteArray& hash)
{
    if (hash.size() != 64)
        return false;
    for (const char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QHash<QUuid, KnownClient> tableOf(const IpcKnownClientsStore& store)
{
    QHash<QUuid, KnownClient> table;
    for (const KnownClient& client : store.getSnapshot())
        table.insert(client.id, client);
    return table;
}

QTemporaryDir* g_Dir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    g_Dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(IpcKnownClientsStore::c_MaxFileSize) + 16)
        return 0;
    const QString path = g_Dir->filePath(IpcKnownClientsStore::c_FileName);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fail("cannot write the input to", path);
    }
    IpcKnownClientsStore store(path);
    const QList<KnownClient> loaded = store.getSnapshot();
    if (loaded.size() > IpcKnownClientsStore::c_MaxCount)
        fail("more clients than the cap");
    for (const KnownClient& client : loaded) {
        if (client.id.isNull() || !isHashText(client.tokenHash) ||
            !IpcKnownClientsStore::isPairInitFormatValid(client.name))
            fail("a malformed client kept:", client.name);
        if (store.verifyAuthMsg(client.id, QByteArray()))
            fail("an empty token verified for", client.name);
    }

    QUuid id;
    QByteArray token;
    if (!store.addEntry(QStringLiteral("Chute phone"), id, token))
        fail("pairing on top of the file failed");
    // As written: a verified token may move the last-seen time in memory
    // only.
    const QHash<QUuid, KnownClient> written = tableOf(store);
    if (!store.verifyAuthMsg(id, token) || store.verifyAuthMsg(id, token + "0"))
        fail("the new client's token is not its own");
    if (store.getCount() > IpcKnownClientsStore::c_MaxCount)
        fail("more clients than the cap after pairing");

    const QHash<QUuid, KnownClient> reread = tableOf(IpcKnownClientsStore(path));
    if (reread.size() != written.size())
        fail("the rewritten file reads back with another count");
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const auto other = reread.constFind(it.key());
        if (other == reread.cend() || other->name != it->name || other->tokenHash != it->tokenHash ||
            other->lastSeen != it->lastSeen)
            fail("a client reads back otherwise:", it->name);
    }
    return 0;
}
