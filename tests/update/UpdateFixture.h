// One test's world for the update: a temporary root with a file-backed
// U-Boot environment read and written by Debian's own fw_printenv and
// fw_setenv, a USB stick folder listed in the mount tables below the root,
// the shipped secrets file with the update service at a local server,
// fakes for sudo, sync and flash_unlock, and the update services cleared.
#pragma once

#include "TestHttpServer.h"
#include "TestRoot.h"

#include "secrets/SecretsProvider.h"
#include "settings/Settings.h"
#include "update/UpdateServices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>

class UpdateFixture {
public:
    explicit UpdateFixture(const QByteArray& env = "serial=QYR-0042\nmodel_id=PRO\n",
                           const QString& version = QStringLiteral("2.8.1"))
    {
        // The registry takes the running version when it is built.
        QCoreApplication::setApplicationVersion(version);
        Settings::Environment environment;
        environment.modelId = [] { return QStringLiteral("PRO"); };
        environment.bootVariable = [](const QString&) { return QStringLiteral("N/A"); };
        settings = std::make_unique<Settings>(environment);
        Settings::setInstance(settings.get());
        m_HadTmp = qEnvironmentVariableIsSet("TMPDIR");
        m_OldTmp = qgetenv("TMPDIR");
        QDir().mkpath(root.path() + "/tmp");
        qputenv("TMPDIR", (root.path() + "/tmp").toLocal8Bit());
        image = root.file("/flash/uboot-env.img");
        QDir().mkpath(QFileInfo(image).absolutePath());
        const QString text = root.writeFile("/flash/initial.txt", env);
        envOk = QProcess::execute("mkenvimage", {"-s", "0x4000", "-o", image, text}) == 0;
        root.writeFile("/etc/fw_env.config", image.toLocal8Bit() + " 0x0 0x4000\n");
        root.addFakeProgram("flash_unlock");
        root.addFakeProgram("sudo");
        root.addFakeProgram("sync");
        root.addFakeProgram("systemctl");
        stick = root.path() + "/run/media/sda1";
        QDir().mkpath(stick);
        attachStick(true);
        // The shipped secrets, the service's address the test's own server.
        const QString secrets = QStringLiteral("/usr/share/quellmar/resources/json/secrets.json");
        QJsonObject shipped = QJsonDocument::fromJson(root.readFile(secrets)).object();
        shipped.insert(QStringLiteral("licServerUrl"), server.url(QString()));
        root.writeFile(secrets, QJsonDocument(shipped).toJson());
        SecretsProvider::resetForTest();
        SecretsProvider::startAsync();
        UpdateServices::setInstance(&services);
    }
    ~UpdateFixture()
    {
        UpdateServices::setInstance(nullptr);
        Settings::setInstance(nullptr);
        SecretsProvider::resetForTest();
        if (m_HadTmp)
            qputenv("TMPDIR", m_OldTmp);
        else
            qunsetenv("TMPDIR");
    }

    // The mount tables with or without the stick's partition.
    void attachStick(bool attached)
    {
        root.writeFile("/proc/self/mounts",
                       attached ? ("/dev/sda1 " + stick.toLocal8Bit() + " vfat rw,relatime 0 0\n") : QByteArray());
        root.writeFile("/proc/self/mountinfo",
                       attached ? ("36 25 8:1 / " + stick.toLocal8Bit() + " rw - vfat /dev/sda1 rw\n") : QByteArray());
    }

    // The check's answer announcing the server's archive under name.
    void announce(const QByteArray& content, const QString& name = "update.tar", const QString& version = "2.9.0",
                  QString checksum = QString())
    {
        server.archive = content;
        server.archivePath = "/" + name.toUtf8();
        if (checksum.isNull())
            checksum = sha256(content);
        server.checkBody = QJsonDocument(QJsonObject{{"version", version},
                                                     {"filename", name},
                                                     {"url", server.url("/" + name)},
                                                     {"checksum", checksum},
                                                     {"size", double(content.size())}})
                               .toJson();
    }

    static QString sha256(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    static QByteArray payload(int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 131 + i / 251) & 0xff);
        return data;
    }

    QString stickFile(const QString& name) const { return stick + "/" + name; }
    QByteArray readStick(const QString& name) const
    {
        QFile file(stickFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every variable of the environment as fw_printenv prints it.
    QStringList envDump() const
    {
        QProcess p;
        p.start("/usr/bin/fw_printenv", {"-c", root.file("/etc/fw_env.config")});
        p.waitForFinished(60000);
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

    TestRoot root;
    std::unique_ptr<Settings> settings;
    TestHttpServer server;
    UpdateServices services;
    QString image;
    QString stick;
    bool envOk = false;

private:
    QByteArray m_OldTmp;
    bool m_HadTmp = false;
};
