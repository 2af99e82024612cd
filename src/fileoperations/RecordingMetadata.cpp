/*
 * Picks the source of the metadata text, keeps the latest ageing progress beside it, and joins the
 * two when a clip ends.
 */
#include "fileoperations/RecordingMetadata.h"

#include "fileoperations/MediaMetadata.h"

QString RecordingMetadata::current() const
{
    return m_provider ? m_provider() : MediaMetadata::getMediaMetadata(m_patientDb);
}

QString RecordingMetadata::withAgeing(QString text) const
{
    if (!m_provider && m_hasAgingProgress)
        text += MediaMetadata::getAgingMetadata(m_lastAgingProgress);
    return text;
}

void RecordingMetadata::takeAiResult(const QVariant& result)
{
    const int type = qMetaTypeId<AgingProgress>();
    if (result.userType() == type) {
        m_lastAgingProgress = result.value<AgingProgress>();
        m_hasAgingProgress = true;
    } else if (result.canConvert(type)) {
        // convert() changes the variant in place, hence the copy; a failed conversion stores a
        // default progress that still counts as present.
        QVariant copy = result;
        m_lastAgingProgress = copy.convert(type) ? copy.value<AgingProgress>() : AgingProgress();
        m_hasAgingProgress = true;
    }
}

const QString& RecordingMetadata::startClip()
{
    m_clip = current();
    return m_clip;
}

QString RecordingMetadata::finishClip()
{
    // The progress is added only now, so a result that arrived while the clip ran is included.
    const QString text = m_clip.isEmpty() ? QString() : withAgeing(m_clip);
    m_clip.clear();
    return text;
}
