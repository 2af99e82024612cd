#include "update/UpgradeDiff.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "utilities/SafeProcess.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

const QString UpgradeDiff::c_InstalledComponentsPath = QLatin1String(quellmar::c_InstalledComponentsFile);

namespace {

const QString c_PayloadsKey = QStringLiteral("payloads");
const QString c_NoComponents = QStringLiteral("NONE");

// Latin-1 text up to the first NUL byte.
QString latin1UpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

UpgradeDiff::Result fullUpgrade()
{
    return {UpgradeDiff::FullUpgrade, QString()};
}

} // namespace

QMap<QString, QString> UpgradeDiff::parseManifest(const QByteArray& text)
{
    QMap<QString, QString> entries;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QString name = latin1UpToNul(line.left(equals).trimmed()).trimmed();
        const QString value = latin1UpToNul(line.mid(equals + 1).trimmed()).trimmed();
        if (name.isEmpty() || value.isEmpty())
            continue;
        entries.insert(name, value);
    }
    return entries;
}

UpgradeDiff::Result UpgradeDiff::computeComponents(const QString& archivePath)
{
    QByteArray manifest;
    bool tooLong = false;
    const SafeProcess::ExecutionResult run = SafeProcess::executeBounded(
        QStringLiteral("tar"), {QStringLiteral("-xOf"), archivePath, QStringLiteral("components")}, &manifest,
        c_MaxManifestBytes, &tooLong, c_TarTimeoutMs, 0, false);
    if (tooLong) {
        // A list of a few dozen lines; past the bound it is no manifest.
        LOGW << "Tarball components manifest is empty or malformed.";
        return fullUpgrade();
    }
    if (run.state != SafeProcess::SuccessfulExit) {
        LOGW
            << QStringLiteral("Failed to extract components manifest from %1; full upgrade will run.").arg(archivePath);
        return fullUpgrade();
    }
    QMap<QString, QString> archive = parseManifest(manifest);
    if (archive.isEmpty()) {
        LOGW << "Tarball components manifest is empty or malformed.";
        return fullUpgrade();
    }
    const QString payload = archive.take(c_PayloadsKey);

    QFile installedFile(Quellmar::rootPath(c_InstalledComponentsPath));
    if (!installedFile.exists()) {
        LOGI << "No installed.components on device; full upgrade will run.";
        return fullUpgrade();
    }
    if (!installedFile.open(QIODevice::ReadOnly)) {
        LOGW << QStringLiteral("Unable to open %1; full upgrade will run.").arg(c_InstalledComponentsPath);
        return fullUpgrade();
    }
    const QMap<QString, QString> installed = parseManifest(installedFile.readAll());
    installedFile.close();
    if (installed.isEmpty()) {
        LOGW << "Installed.components is empty or malformed; full upgrade will run.";
        return fullUpgrade();
    }

    QStringList toInstall;
    for (auto it = archive.cbegin(); it != archive.cend(); ++it) {
        const auto found = installed.constFind(it.key());
        if (found == installed.cend() || found.value() != it.value())
            toInstall << it.key();
    }
    if (toInstall.isEmpty()) {
        if (!payload.isEmpty()) {
            LOGI << "OS is up to date but the tarball declares a payload; installing the payload only.";
            return {PartialUpgrade, c_NoComponents};
        }
        LOGI << "Tarball matches installed.components; system is up to date.";
        return {UpToDate, QString()};
    }
    // Code-unit order: upper-case names before lower-case ones.
    std::sort(toInstall.begin(), toInstall.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return {PartialUpgrade, toInstall.join(QLatin1Char(','))};
}
