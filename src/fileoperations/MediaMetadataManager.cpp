#include "fileoperations/MediaMetadataManager.h"

#include "core/Log.h"
#include "fileoperations/MediaMetadata.h"
#include "fileoperations/MediaMetadataUpdater.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <memory>

MediaMetadataManager::MediaMetadataManager(const QStringList& files, const QHash<QString, QString>& patientTags,
                                           QObject* parent)
    : QObject(parent)
    , m_files(files)
    , m_patientTags(patientTags)
{
}

void MediaMetadataManager::run()
{
    emit finished(updateMediaFiles());
}

bool MediaMetadataManager::updateMediaFiles()
{
    if (m_patientTags.isEmpty()) {
        LOGE << "No patient metadata target provided";
        emit progress(100, QStringLiteral("Metadata update failed: empty patient metadata target"));
        return false;
    }
    if (m_files.isEmpty()) {
        LOGW << "No files to update";
        emit progress(100, QStringLiteral("No files to update"));
        return true;
    }
    emit progress(0, QStringLiteral("Initializing metadata update"));
    bool allOk = true;
    const int n = m_files.size();
    // What each rewritten file held before, so that a run that does not
    // complete leaves every file as it found it.
    QList<QPair<QString, QString>> rewritten;
    for (int i = 0; i < n; ++i) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            restoreMetadata(rewritten);
            emit progress(100, QStringLiteral("Metadata update cancelled"));
            return false;
        }
        const QString before = readMetadataOf(m_files[i]);
        const bool ok = updateSingleMediaFile(m_files[i], m_patientTags);
        if (ok)
            rewritten.append({m_files[i], before});
        const QString name = QFileInfo(m_files[i]).fileName();
        emit progress((i + 1) * 100 / n,
                      (ok ? QStringLiteral("Updated metadata for %1") : QStringLiteral("Failed metadata update for %1"))
                          .arg(name));
        allOk = allOk && ok;
    }
    if (!allOk)
        restoreMetadata(rewritten);
    emit progress(100,
                  allOk ? QStringLiteral("Metadata update complete")
                        : QStringLiteral("Metadata update completed with errors"));
    return allOk;
}

namespace {

std::unique_ptr<MediaMetadataUpdater> updaterFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return std::make_unique<JpegMediaMetadataUpdater>(path);
    if (suffix == QLatin1String("mp4"))
        return std::make_unique<Mp4MediaMetadataUpdater>(path);
    if (suffix == QLatin1String("png"))
        return std::make_unique<PngMediaMetadataUpdater>(path);
    return nullptr;
}

} // namespace

bool MediaMetadataManager::isRewritable(const QString& path)
{
    return updaterFor(path) != nullptr;
}

QString MediaMetadataManager::readMetadataOf(const QString& path)
{
    std::unique_ptr<MediaMetadataUpdater> updater = updaterFor(path);
    return updater ? updater->readMetadata() : QString();
}

void MediaMetadataManager::restoreMetadata(const QList<QPair<QString, QString>>& rewritten) const
{
    for (const auto& file : rewritten) {
        std::unique_ptr<MediaMetadataUpdater> updater = updaterFor(file.first);
        if (!updater || !updater->writeMetadata(file.second, QString(), QString()) ||
            updater->readMetadata() != file.second)
            LOGE << "Failed to restore the metadata of " << file.first;
        else
            LOGI << "Restored the metadata of " << file.first;
    }
}

bool MediaMetadataManager::updateSingleMediaFile(const QString& path, const QHash<QString, QString>& tags) const
{
    std::unique_ptr<MediaMetadataUpdater> updater = updaterFor(path);
    if (!updater) {
        LOGE << "Unsupported file type " << QFileInfo(path).suffix().toLower();
        return false;
    }
    const QString text = updater->readMetadata();
    if (text.isEmpty()) {
        LOGE << path << " does not contain any metadata";
        return false;
    }
    const QString updated = buildUpdatedMetadata(text, tags);
    bool ok = updater->writeMetadata(updated, QString(), QString());
    if (ok) {
        ok = verifyPatientMetadataMatch(updater->readMetadata(), tags);
        if (!ok)
            LOGE << "Verification of updated metadata for " << path << " failed!";
        else
            LOGD << "Successfully updated metadata for " << path;
    } else {
        LOGE << "Failed to update metadata for " << path;
    }
    return ok;
}

QString MediaMetadataManager::buildUpdatedMetadata(const QString& metadata, const QHash<QString, QString>& tags) const
{
    const QChar d = MediaMetadata::getMetadataDelimiter();
    QStringList keys = tags.keys();
    std::sort(keys.begin(), keys.end());
    QStringList elements;
    if (metadata.isEmpty()) {
        for (const QString& key : keys)
            elements << MediaMetadata::pair(key, tags.value(key));
        return elements.join(d);
    }
    // The keys as they stand in the text.
    QHash<QString, QString> byStoredKey;
    for (const QString& key : keys)
        byStoredKey.insert(MediaMetadata::sanitizeKey(key), key);
    QSet<QString> replaced;
    QStringList kept;
    for (const QString& element : metadata.split(d, Qt::SkipEmptyParts)) {
        const int equals = element.indexOf(QLatin1Char('='));
        const QString stored = equals > 0 ? element.left(equals) : QString();
        const auto key = byStoredKey.constFind(stored);
        if (key == byStoredKey.cend()) {
            kept << element;
        } else if (!replaced.contains(stored)) {
            // The first copy counts: it is replaced in place, later ones go.
            replaced.insert(stored);
            kept << MediaMetadata::pair(*key, tags.value(*key));
        }
    }
    for (const QString& key : keys) {
        if (!replaced.contains(MediaMetadata::sanitizeKey(key)))
            kept << MediaMetadata::pair(key, tags.value(key));
    }
    return kept.join(d);
}

bool MediaMetadataManager::verifyPatientMetadataMatch(const QString& metadata,
                                                      const QHash<QString, QString>& tags) const
{
    if (tags.isEmpty()) {
        LOGE << "Patient metadata is empty";
        return false;
    }
    QHash<QString, QString> recorded;
    for (const QString& element : metadata.split(MediaMetadata::getMetadataDelimiter(), Qt::SkipEmptyParts)) {
        const QStringList parts = element.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() >= 2 && !recorded.contains(parts[0])) // the first copy counts
            recorded.insert(parts[0], parts.mid(1).join(QLatin1Char('=')));
    }
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        auto found = recorded.constFind(MediaMetadata::sanitizeKey(it.key()));
        if (found == recorded.cend() || *found != MediaMetadata::sanitizeValue(it.value()))
            return false;
    }
    return true;
}
