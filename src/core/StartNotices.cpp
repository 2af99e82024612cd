/*
 * Collects sentences under one lock until a caller takes them all.
 */
#include "core/StartNotices.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_Lock; // guards s_Sentences
QStringList s_Sentences;

} // namespace

namespace StartNotices {

void add(const QString& sentence)
{
    if (sentence.isEmpty())
        return;
    QMutexLocker lock(&s_Lock);
    s_Sentences << sentence;
}

QStringList take()
{
    QMutexLocker lock(&s_Lock);
    QStringList taken;
    // Swapped under the lock, so a concurrent add is neither lost nor taken twice.
    taken.swap(s_Sentences);
    return taken;
}

} // namespace StartNotices
