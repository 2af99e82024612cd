// The shipped probe scripts with a first line put before init.lua's own,
// enciphered into the package the probe unpacks at its start, as the build
// makes it (tar, then openssl with the secrets file's passphrase).
#pragma once

#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

inline bool writeScriptPackage(const QString& package, const QByteArray& firstLine)
{
    const QString sources = QStringLiteral(QUELLMAR_RESOURCES_DIR);
    QTemporaryDir work;
    QFile original(sources + "/lua/init.lua");
    QFile init(work.filePath("init.lua"));
    if (!original.open(QIODevice::ReadOnly) || !init.open(QIODevice::WriteOnly) ||
        init.write(firstLine + '\n' + original.readAll()) < 0 ||
        !TestRoot::copyFile(sources + "/lua/probe.lua", work.filePath("probe.lua")))
        return false;
    init.close();
    QFile secrets(sources + "/json/secrets.json");
    if (!secrets.open(QIODevice::ReadOnly))
        return false;
    QFile pass(work.filePath("pass"));
    if (!pass.open(QIODevice::WriteOnly) ||
        pass.write(QJsonDocument::fromJson(secrets.readAll()).object().value("luaPassphrase").toString().toUtf8() +
                   '\n') < 0)
        return false;
    pass.close();
    QFile::remove(package);
    QDir().mkpath(QFileInfo(package).absolutePath());
    return QProcess::execute("tar", {"-cf", work.filePath("lua.tar"), "-C", work.path(), "init.lua", "probe.lua"}) ==
        0 &&
        QProcess::execute("openssl",
                          {"enc", "-e", "-aes-256-ctr", "-pbkdf2", "-salt", "-pass", "file:" + work.filePath("pass"),
                           "-in", work.filePath("lua.tar"), "-out", package}) == 0;
}
