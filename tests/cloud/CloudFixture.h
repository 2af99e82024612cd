// What the cloud tests share: the object store (s3rver from npm, started on
// loopback on an ephemeral port, its objects in a folder of the test root),
// a plain secrets file below the root, and a file-backed U-Boot environment
// read by the real fw_printenv.
#pragma once

#include "TestRoot.h"
#include "secrets/SecretsProvider.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <signal.h>

// s3rver's own access key and secret.
inline const char* c_StoreAccessKey = "S3RVER";
inline const char* c_StoreSecretKey = "S3RVER";
inline const char* c_StoreBucket = "quellmar-test";

class ObjectStorePeer {
public:
    static QString program()
    {
        return QString::fromLocal8Bit(qgetenv("QUELLMAR_TEST_SOURCE_DIR")) + "/cloud/s3rver/node_modules/.bin/s3rver";
    }
    static bool installed() { return QFileInfo(program()).isExecutable(); }

    explicit ObjectStorePeer(const QString& dataDir)
        : m_DataDir(dataDir)
    {
        QDir().mkpath(dataDir);
        // Bucket addressing by host name: "<bucket>.s3.localhost" (curl
        // resolves every *.localhost name to the loopback address).
        m_Process.start(program(),
                        {"-d", dataDir, "-a", "127.0.0.1", "-p", "0", "--service-endpoint", "localhost",
                         "--configure-bucket", c_StoreBucket});
    }
    ~ObjectStorePeer()
    {
        resume();
        m_Process.kill();
        m_Process.waitForFinished(10000);
    }

    // Waits for "S3rver listening on 127.0.0.1:<port>".
    bool waitReady()
    {
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        const bool up = QTest::qWaitFor(
            [&] {
                m_Output += m_Process.readAllStandardOutput();
                return listening.match(QString::fromLatin1(m_Output)).hasMatch();
            },
            30000);
        if (!up)
            return false;
        m_Port = listening.match(QString::fromLatin1(m_Output)).captured(1).toInt();
        return m_Port > 0;
    }
    // Stops and resumes the store's process: while stopped, connections are
    // accepted by the kernel and nothing answers. The stop is the store's
    // to take, the next time it runs: on a loaded machine that can be after
    // the next request has reached it and been taken in, so pause()
    // returns once the kernel shows the process stopped ("T" in its stat).
    bool pause()
    {
        ::kill(pid_t(m_Process.processId()), SIGSTOP);
        return QTest::qWaitFor([&] { return processState() == 'T'; }, 60000);
    }
    void resume() { ::kill(pid_t(m_Process.processId()), SIGCONT); }
    QString endpoint() const { return QStringLiteral("http://s3.localhost:%1").arg(m_Port); }
    int port() const { return m_Port; }
    // The stored bytes of an object, null when there is none.
    QByteArray object(const QString& key, const QString& bucket = c_StoreBucket) const
    {
        QFile file(m_DataDir + "/" + bucket + "/" + key + "._S3rver_object");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList keys(const QString& bucket = c_StoreBucket) const
    {
        QStringList found;
        const QString base = m_DataDir + "/" + bucket + "/";
        for (QDirIterator it(base, {"*._S3rver_object"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next().mid(base.size()).chopped(QStringLiteral("._S3rver_object").size());
        found.sort();
        return found;
    }

private:
    // The state letter of /proc/<pid>/stat: after "(<comm>) ".
    char processState() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_Process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return '?';
        const QByteArray line = stat.readAll();
        const int end = line.lastIndexOf(')');
        return end >= 0 && end + 2 < line.size() ? line[end + 2] : '?';
    }

    QString m_DataDir;
    QProcess m_Process;
    QByteArray m_Output;
    int m_Port = 0;
};

// The plain secrets file below the root, loaded as at start-up.
inline void loadSecrets(TestRoot& root, const QJsonObject& secrets)
{
    root.writeFile(QString::fromLatin1(SecretsProvider::c_JsonDir) + "/secrets.json", QJsonDocument(secrets).toJson());
    SecretsProvider::resetForTest();
    SecretsProvider::startAsync();
}

// A U-Boot environment image below the root with the given variables
// ("name=value" lines); fw_printenv reads it through /etc/fw_env.config.
inline bool writeUbootEnv(TestRoot& root, const QByteArray& lines)
{
    const QString image = root.file("/flash/uboot-env.img");
    QDir().mkpath(QFileInfo(image).absolutePath());
    const QString text = root.writeFile("/flash/uboot-env.txt", lines);
    root.writeFile("/etc/fw_env.config", image.toLocal8Bit() + " 0x0 0x4000\n");
    return QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", image, text}) == 0;
}
