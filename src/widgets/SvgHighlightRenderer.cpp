/*
 * Draws keypad artwork with chosen shapes showing. loadLayered() yields either a baked PNG with
 * the SVG text of its overlays, or no pixmap and the text of the whole SVG file. renderText()
 * edits such text with regular expressions, renders it and, given a base pixmap, lays the result
 * over it.
 */
#include "widgets/SvgHighlightRenderer.h"

#include "core/Log.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>

namespace {

const QRegularExpression& hiddenGroupPattern()
{
    // Group 1 holds everything before "none", so the replacement changes that one word and keeps
    // the rest of the tag.
    static const QRegularExpression pattern(QStringLiteral("(<g\\b[^>]*style=\"[^\"]*display\\s*:\\s*)none"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& highlightShapePattern()
{
    // Captures the whole id, prefix included. Only elements that close at once match; a shape with
    // child elements stays in the text.
    static const QRegularExpression pattern(
        QStringLiteral(
            "<(?:ellipse|circle|rect|path|image|polygon|line|use)\\b[^>]*\\bid=\"((?:hl|sh|sw)-[^\"]+)\"[^>]*?"
            "(?:/>|></(?:ellipse|circle|rect|path|image|polygon|line|use)>)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString textUpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

int roundHalfUp(double value)
{
    // 2.5 gives 3 and 2.4 gives 2.
    return int(std::floor(value + 0.5));
}

} // namespace

QString SvgHighlightRenderer::bakedPath(const QString& svgPath)
{
    // "a/pad.svg" becomes "a/pad.kpng"; a path without a dot comes back unchanged.
    const int dot = svgPath.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? svgPath : svgPath.left(dot) + QStringLiteral(".kpng");
}

bool SvgHighlightRenderer::loadLayered(const QString& svgPath, QPixmap& baked, QString& svgText)
{
    // Cleared first, so a failed load leaves nothing from an earlier one.
    baked = QPixmap();
    svgText = QString();
    const QString kpng = bakedPath(svgPath);
    if (QFile::exists(kpng)) {
        QImageReader reader(kpng, "png");
        // The text entries are the header's: asked before the image is read.
        QString overlays = reader.text(QStringLiteral("overlays"));
        const QImage image = reader.read();
        // Text stored after the pixel data is known only once the image has been read.
        if (overlays.isEmpty())
            overlays = image.text(QStringLiteral("overlays"));
        // Both parts are needed: a picture without its overlays could show no highlights, so
        // either one missing leads to the SVG.
        if (!image.isNull() && !overlays.isEmpty()) {
            baked = QPixmap::fromImage(image);
            svgText = overlays;
            return true;
        }
        LOGW << "Baked keypad image unusable (image " << (image.isNull() ? "unreadable" : "ok") << ", overlays "
             << (overlays.isEmpty() ? "missing" : "ok") << "); falling back to SVG: " << kpng;
    }
    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOGE << "Keypad artwork unreadable: " << svgPath;
        return false;
    }
    svgText = textUpToNul(file.readAll());
    if (svgText.isNull())
        svgText = QStringLiteral("");
    return true;
}

QPixmap SvgHighlightRenderer::renderText(const QString& svgText, const QSet<QString>& visibleIds, int width, int height,
                                         const QPixmap& base)
{
    QString text = svgText;
    // With no ids the text is rendered as it stands, hidden groups staying hidden. Otherwise all
    // matching groups are opened and the unwanted shapes cut out.
    if (!visibleIds.isEmpty()) {
        text.replace(hiddenGroupPattern(), QStringLiteral("\\1inline"));
        QString filtered;
        filtered.reserve(text.size());
        int from = 0;
        QRegularExpressionMatchIterator it = highlightShapePattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // Leaving "from" alone keeps the shape: it is copied with the next stretch. Cutting a
            // shape at 40 to 60 copies 0 to 39 and resumes at 60.
            if (visibleIds.contains(match.captured(1)))
                continue;
            filtered += text.midRef(from, match.capturedStart() - from);
            from = match.capturedEnd();
        }
        filtered += text.midRef(from);
        text = filtered;
    }

    QSvgRenderer renderer(text.toUtf8());
    if (!renderer.isValid()) {
        LOGW << "SVG unrenderable";
        return QPixmap();
    }
    const QRectF box = renderer.viewBoxF();
    const double vw = box.width();
    const double vh = box.height();
    const bool hasBox = vw > 0 && vh > 0;
    int outW = roundHalfUp(vw);
    int outH = roundHalfUp(vh);
    if (width >= 1 && height >= 1) {
        if (hasBox) {
            // The smaller ratio fits both limits: a 200 x 100 box in 100 x 100 gives min(0.5, 1)
            // and so 100 x 50.
            const double scale = std::min(width / vw, height / vh);
            outW = roundHalfUp(vw * scale);
            outH = roundHalfUp(vh * scale);
        } else {
            outW = width;
            outH = height;
        }
    } else if (height >= 1 && hasBox) {
        // One given side sets the other by the box's proportions: height 50 for a 200 x 100 box
        // gives width 100.
        outW = roundHalfUp(height * vw / vh);
        outH = height;
    } else if (width >= 1 && hasBox) {
        outW = width;
        outH = roundHalfUp(width * vh / vw);
    }
    if (outW < 1 || outH < 1)
        return QPixmap();

    // Drawn at twice the size and scaled down for smoother edges.
    QPixmap large(2 * outW, 2 * outH);
    large.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is read.
        QPainter painter(&large);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, large.width(), large.height()));
    }
    const QPixmap overlay = large.scaled(outW, outH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (base.isNull())
        return overlay;
    QPixmap output(outW, outH);
    output.fill(Qt::transparent);
    QPainter painter(&output);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The base is stretched to the output size, so it lines up with the overlay only if both share
    // the same proportions.
    painter.drawPixmap(output.rect(), base);
    painter.drawPixmap(0, 0, overlay);
    // Ended by hand so that no painter is active on the pixmap when it is returned.
    painter.end();
    return output;
}
