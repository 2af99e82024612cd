// Reading and rewriting the metadata stored in one media file: MP4 tags
// (Description, EncodedBy, Copyright), the comment segments of a JPEG and
// the text chunks of a PNG still.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

class MediaMetadataUpdater {
public:
    explicit MediaMetadataUpdater(const QString& filePath);
    virtual ~MediaMetadataUpdater();

    // A null authors or copyright keeps the file's value, an empty one
    // removes it.
    virtual bool writeMetadata(const QString& description, const QString& authors, const QString& copyright) = 0;
    virtual QString readMetadata() const = 0;

    QString getMetadata(const QString& key) const;
    QMap<QString, QString> getMetadata(const QStringList& keys) const;
    void printMetadataForDebug(const QString& first, const QString& second, const QString& text) const;

    QString filePath() const { return m_filePath; }

protected:
    QString m_filePath;
};

class Mp4MediaMetadataUpdater : public MediaMetadataUpdater {
public:
    using MediaMetadataUpdater::MediaMetadataUpdater;
    bool writeMetadata(const QString& description, const QString& authors, const QString& copyright) override;
    QString readMetadata() const override;
};

class JpegMediaMetadataUpdater : public MediaMetadataUpdater {
public:
    using MediaMetadataUpdater::MediaMetadataUpdater;
    bool writeMetadata(const QString& description, const QString& authors, const QString& copyright) override;
    QString readMetadata() const override;
};

// The recorder's PNG stills: the three texts its image writer stores
// ("Description", "Authors", "Copyright") as text chunks.
class PngMediaMetadataUpdater : public MediaMetadataUpdater {
public:
    using MediaMetadataUpdater::MediaMetadataUpdater;
    bool writeMetadata(const QString& description, const QString& authors, const QString& copyright) override;
    QString readMetadata() const override;
};

// Whether every chunk of the file at path, when it is a PNG, lies inside
// the file (true for a file that is no PNG). The image library allocates
// the length a chunk claims before it reads the chunk, with no limit of
// its own: a text chunk claiming 2 GiB in a still of a few KiB costs 2 GiB
// at every read of its text. Each of its readers asks this first; it
// reads the 8 bytes before each chunk, not the chunks.
bool pngChunksFitFile(const QString& path);

// The PNG `png` with every text chunk of the given keywords dropped and one
// uncompressed international text chunk (UTF-8) per non-empty value put
// before the image data, in the order given; the other chunks as they are.
// Empty, with the cause in *error, when it is no whole PNG.
QByteArray replacePngTexts(const QByteArray& png, const QList<QPair<QByteArray, QString>>& texts, QString* error);

// The JPEG `jpeg` with its comment segments replaced by one segment per
// payload (in order, the bytes as they are), placed before the scan; empty,
// with the cause in *error, when it is no JPEG or a payload is too large.
QByteArray insertJpegComments(const QByteArray& jpeg, const QList<QByteArray>& payloads, QString* error);
