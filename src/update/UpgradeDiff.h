// Whether an update archive has anything to install and what: its member
// "components" (lines of name=version) is compared with the unit's list
// (quellmar::c_InstalledComponentsFile). The answer goes unchanged into the boot
// variable "update_components" that the maintenance image reads; whenever
// the comparison cannot be made the answer is a full upgrade, so that an
// installation never stops on a missing or damaged list.
#pragma once

#include <QMap>
#include <QString>

class UpgradeDiff {
public:
    UpgradeDiff() = delete;

    enum Status { FullUpgrade = 0, UpToDate = 1, PartialUpgrade = 2 };

    struct Result {
        Status status = FullUpgrade;
        // Null for FullUpgrade and UpToDate; for PartialUpgrade the sorted
        // names joined with "," or "NONE" for the payload alone.
        QString components;
    };

    static const QString c_InstalledComponentsPath; // quellmar::c_InstalledComponentsFile
    static constexpr int c_TarTimeoutMs = 10000;
    // Bytes of the archive's "components" member read at most; a longer
    // member is not a manifest, and a full upgrade runs.
    static constexpr qint64 c_MaxManifestBytes = 64 * 1024;

    // Blocks while "tar" reads the archive (at most c_TarTimeoutMs).
    static Result computeComponents(const QString& archivePath);

    // The manifest rules: trimmed lines, "#" comments, name=value split at
    // the first "=", both non-empty, the later of two lines wins.
    static QMap<QString, QString> parseManifest(const QByteArray& text);
};
