// The recorder's stills: the NV12 frame the compositor wrote last, turned
// to RGB by the colour conversion (Nv12Conversion) and written with its
// texts (StillImageWriter) into the stick's user folder or the recording
// folder, under the default name (MediaNames) unless one is given. What is
// told to the user is the caller's: take() answers what failed.
#pragma once

#include "fileoperations/Nv12Conversion.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

class StillCapture {
public:
    // Asked for when a still is taken: the last NV12 frame (null when its
    // ring is not mapped), the recording folder (null when there is none)
    // and the still's metadata text, asked only when its format carries it.
    struct Sources {
        std::function<const uint8_t*()> frame;
        std::function<QString()> recordingDirectory;
        std::function<QString()> metadata;
    };
    // Authors is the text of the still's authors key.
    StillCapture(Sources sources, QString authors);

    struct Result {
        bool saved = false;
        QString path; // the still's file when saved
        QString failure; // what to tell the user when not
    };
    // A null fileName takes the default name in the chosen folder.
    Result take(QString fileName) const;

    void setFormat(const QString& suffix) { m_format = suffix; }
    QString format() const { return m_format; }
    void setSaveToUsb(bool on) { m_saveToUsb = on; }
    bool saveToUsb() const { return m_saveToUsb; }
    bool setCoefficients(const QVector<QVector<double>>& yuv2rgb, const QVector<int>& offsets)
    {
        return m_nv12.setCoefficients(yuv2rgb, offsets);
    }
    const Nv12Conversion& conversion() const { return m_nv12; }

private:
    Sources m_sources;
    QString m_authors;
    QString m_format = QStringLiteral("jpg");
    bool m_saveToUsb = false;
    Nv12Conversion m_nv12;
};
