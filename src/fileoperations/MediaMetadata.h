// The metadata text every stored recording and still carries: the word
// "Metadata", then "CURRENT_TIME=" and the time, then for each included
// setting, the image geometry and the running exam's patient fields a
// delimiter "`", the key, "=" and the value. Values are written so that they
// cannot end early or start a pair of their own (see sanitizeValue).
//
// A key that stands twice in a text counts by its first copy, for every
// reader and for the rewrite (which replaces that copy and drops the later
// ones): the settings and the geometry come first, so nothing appended after
// them can change a calibration.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

struct AgingProgress;
class PatientDatabaseManager;

// The calibration of a stored image, parsed from its metadata.
struct MediaCalibration {
    MediaCalibration() = default;

    bool valid = false;
    int32_t scaling = 0;
    QRectF activeArea;
    QPointF sectorOrigin;
    double sectorR1 = 0;
    double sectorR2 = 0;
};

class MediaMetadata {
public:
    MediaMetadata() = delete;

    static QChar getMetadataDelimiter();
    // Sections time, settings, geometry and, with a patient database, the
    // running exam's patient (a lone delimiter when none runs).
    static QString getMediaMetadata(const PatientDatabaseManager* patientDb = nullptr);
    static QString getAgingMetadata(const AgingProgress& progress);
    static QString refreshTimestamp(const QString& metadata);
    static MediaCalibration parseCalibration(const QString& metadata);

    // A value as it may stand in the text: a delimiter inside a value (a
    // patient field, a phone-app text) would end its pair early and start
    // another, which could override a calibration key; it becomes "'". A
    // value may hold "=" (its key ends at the first one).
    static QString sanitizeValue(const QString& value);
    // A key may hold neither: both become "_".
    static QString sanitizeKey(const QString& key);
    // "key=value", both sanitised.
    static QString pair(const QString& key, const QString& value);
};
