// How the recorder stores a still image: encoded in memory with its texts,
// then written whole, so that a write failure is told apart from a full
// disk and a kill or a power cut never leaves a truncated image.
#pragma once

#include <QString>

#include <functional>

class QImage;

class StillImageWriter {
public:
    struct Texts {
        QString copyright;
        QString authors;
        QString description;
    };

    // Writes image to fileName in the format its suffix names (format when
    // it has none). Empty on success, else what to tell the user; storage
    // names the medium in that text ("USB", "Internal Storage"). The texts
    // are asked for only when the format carries them.
    static QString write(const QImage& image, const QString& fileName, const QString& format,
                         const std::function<Texts()>& texts, const QString& storage);
};
