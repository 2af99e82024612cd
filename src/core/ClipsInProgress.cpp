/*
 * Counts the live holds of each clean absolute path and signals at the edges of that count:
 * started when it leaves 0, ended when it returns there. hold() raises the count and the deleter
 * of the shared Hold lowers it through release(), while the queries read the same table under the
 * same mutex. Both signals go out with the mutex unlocked, so a directly connected receiver can
 * ask the registry again without deadlock.
 */
#include "core/ClipsInProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace {

// Gives "/v/x/../a" and "/v/a" the same key; symbolic links are not resolved.
QString cleanPath(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

ClipsInProgress* ClipsInProgress::createInstance()
{
    auto* registry = new ClipsInProgress;
    // First asked for on a worker's thread, it still belongs to the
    // application's: it outlives every worker.
    if (QCoreApplication* app = QCoreApplication::instance())
        registry->moveToThread(app->thread());
    return registry;
}

ClipsInProgress::Hold ClipsInProgress::hold(const QString& path)
{
    const QString clean = cleanPath(path);
    if (clean.isEmpty())
        return Hold();
    bool first = false;
    {
        QMutexLocker lock(&m_Mutex);
        first = ++m_Paths[clean] == 1;
    }
    if (first)
        emit started(clean);
    // A test may replace the registry while a recorder still holds a path
    // of the one before: that one is then gone and has nothing to release.
    QPointer<ClipsInProgress> self(this);
    // The pointer is a mere non-null token and is never deleted; the deleter runs once, when the
    // last copy goes.
    return Hold(static_cast<const void*>(this), [self, clean](const void*) {
        if (self)
            self->release(clean);
    });
}

void ClipsInProgress::release(const QString& path)
{
    {
        QMutexLocker lock(&m_Mutex);
        auto it = m_Paths.find(path);
        // With two holds on a path, the first release leaves 1 and returns here; the second
        // reaches 0 and goes on to erase and signal.
        if (it == m_Paths.end() || --it.value() > 0)
            return;
        m_Paths.erase(it);
    }
    emit ended(path);
}

bool ClipsInProgress::contains(const QString& path) const
{
    const QString clean = cleanPath(path);
    if (clean.isEmpty())
        return false;
    QMutexLocker lock(&m_Mutex);
    if (m_Paths.contains(clean))
        return true;
    // The dot belongs to the prefix: a clip "/v/a.mp4" matches "/v/a.mp4.bin" but not "/v/a.mp42".
    for (auto it = m_Paths.constBegin(); it != m_Paths.constEnd(); ++it)
        if (clean.startsWith(it.key() + QLatin1Char('.')))
            return true;
    return false;
}

bool ClipsInProgress::anyBelow(const QString& folder) const
{
    const QString clean = cleanPath(folder);
    if (clean.isEmpty())
        return false;
    // The closing slash keeps "/v/ab/c" out of folder "/v/a"; the root already has its own.
    const QString prefix = clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
    QMutexLocker lock(&m_Mutex);
    for (auto it = m_Paths.constBegin(); it != m_Paths.constEnd(); ++it)
        if (it.key().startsWith(prefix))
            return true;
    return false;
}

QString ClipsInProgress::refusal(const QString& fileName)
{
    return QStringLiteral("%1: still being recorded; try again once it is saved").arg(fileName);
}
