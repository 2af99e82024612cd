#include "fileoperations/MediaMetadata.h"

#include "coral/AgingResult.h"
#include "patientdatabase/PatientDatabaseManager.h"
#include "probe/Probe.h"
#include "settings/MetadataTime.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace {

const QChar c_Delimiter(0x60);
const QString c_Prefix = QStringLiteral("Metadata");
const QString c_Scaling = QStringLiteral("Scaling");
const QString c_SectorOrigin = QStringLiteral("SectorOrigin");
const QString c_TopLeft = QStringLiteral("TopLeft");
const QString c_BottomRight = QStringLiteral("BottomRight");
const QString c_SectorR1 = QStringLiteral("SectorR1");
const QString c_SectorR2 = QStringLiteral("SectorR2");
const QString c_NotAvailable = QStringLiteral("N/A");
const QString c_AgingPattern = QStringLiteral("`Age=%1`AgeDelta=%2`AgeConfidence=%3");

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// "x,y" into point; false unless exactly two numbers.
bool readPair(const QString& value, QPointF& point)
{
    const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    point = QPointF();
    if (parts.size() != 2)
        return false;
    bool okX = false;
    bool okY = false;
    const double x = parts[0].toDouble(&okX);
    const double y = parts[1].toDouble(&okY);
    if (!okX || !okY)
        return false;
    point = QPointF(x, y);
    return true;
}

} // namespace

QChar MediaMetadata::getMetadataDelimiter()
{
    return c_Delimiter;
}

QString MediaMetadata::sanitizeValue(const QString& value)
{
    QString clean = value;
    clean.replace(c_Delimiter, QLatin1Char('\''));
    return clean;
}

QString MediaMetadata::sanitizeKey(const QString& key)
{
    QString clean = key;
    clean.replace(c_Delimiter, QLatin1Char('_'));
    clean.replace(QLatin1Char('='), QLatin1Char('_'));
    return clean;
}

QString MediaMetadata::pair(const QString& key, const QString& value)
{
    return sanitizeKey(key) + QLatin1Char('=') + sanitizeValue(value);
}

QString MediaMetadata::getMediaMetadata(const PatientDatabaseManager* patientDb)
{
    const QChar d = getMetadataDelimiter();
    QString text = Settings::Instance()->getMetaDataString(d, c_Prefix, QString());
    text.reserve(text.size() + 512);
    const ProbeFormat format = Probe::Instance()->getFormat();
    const int scaling = Probe::Instance()->getScaling();
    const QRectF area = format.activeArea;
    text += d + c_Scaling + QLatin1Char('=') + QString::number(scaling);
    text += d + c_SectorOrigin + QLatin1Char('=') + number(format.sectorOrigin.x()) + QLatin1Char(',') +
        number(format.sectorOrigin.y());
    text += d + c_TopLeft + QLatin1Char('=') + number(area.x()) + QLatin1Char(',') + number(area.y());
    text += d + c_BottomRight + QLatin1Char('=') + number(area.x() + area.width()) + QLatin1Char(',') +
        number(area.y() + area.height());
    text += d + c_SectorR1 + QLatin1Char('=') + number(format.sectorR1);
    text += d + c_SectorR2 + QLatin1Char('=') + number(format.sectorR2);
    if (patientDb)
        text += d + patientDb->getMetaDataString(d);
    return text;
}

QString MediaMetadata::getAgingMetadata(const AgingProgress& progress)
{
    if (!progress.showAge)
        return c_AgingPattern.arg(c_NotAvailable, c_NotAvailable, c_NotAvailable);
    return c_AgingPattern.arg(QString::number(double(progress.age), 'f', 1),
                              QString::number(double(progress.delta), 'f', 1),
                              AgingDiagnosticResult::statusName(progress.status));
}

QString MediaMetadata::refreshTimestamp(const QString& metadata)
{
    const QString key = Quellmar::metadataTimeKey();
    const QRegularExpression expression(key + QStringLiteral("[^") +
                                        QRegularExpression::escape(QString(getMetadataDelimiter())) +
                                        QStringLiteral("]*"));
    if (!metadata.contains(expression))
        return metadata;
    QString text = metadata;
    text.replace(expression, key + Quellmar::metadataTime());
    return text;
}

MediaCalibration MediaMetadata::parseCalibration(const QString& metadata)
{
    MediaCalibration calibration;
    bool haveScaling = false;
    bool haveTopLeft = false;
    bool haveBottomRight = false;
    QPointF topLeft;
    QPointF bottomRight;
    QString text = metadata;
    if (text.startsWith(c_Prefix))
        text.remove(0, c_Prefix.size());
    const QStringList elements = text.split(getMetadataDelimiter(), Qt::SkipEmptyParts);
    QSet<QString> seen; // the first copy of a key counts
    for (const QString& element : elements) {
        const int equals = element.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = element.left(equals);
        const QString value = element.mid(equals + 1);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (key == c_Scaling) {
            calibration.scaling = value.toInt(&haveScaling, 10);
        } else if (key == c_TopLeft) {
            haveTopLeft = readPair(value, topLeft);
        } else if (key == c_BottomRight) {
            haveBottomRight = readPair(value, bottomRight);
        } else if (key == c_SectorOrigin) {
            readPair(value, calibration.sectorOrigin);
        } else if (key == c_SectorR1) {
            calibration.sectorR1 = value.toDouble();
        } else if (key == c_SectorR2) {
            calibration.sectorR2 = value.toDouble();
        }
    }
    if (haveScaling && haveTopLeft && haveBottomRight) {
        calibration.valid = true;
        calibration.activeArea =
            QRectF(topLeft.x(), topLeft.y(), bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y());
    }
    return calibration;
}
