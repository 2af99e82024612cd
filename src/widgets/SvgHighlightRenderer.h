// Draws the keypad artwork with chosen keys lit. A piece of artwork is a
// plain SVG of the whole keypad, every highlight shape (an element whose id
// starts "hl-", "sh-" or "sw-") inside a group hidden by its style, or the
// baked ".kpng" beside it: a PNG of the keypad carrying the highlight
// layers alone as the SVG text entry "overlays", so that a draw renders
// only those and stretches the picture beneath. No state of its own.
#pragma once

#include <QPixmap>
#include <QSet>
#include <QString>

class SvgHighlightRenderer {
public:
    SvgHighlightRenderer() = delete;

    // True with baked set and svgText the overlays, or with baked null and
    // svgText the SVG file's text; false with both cleared.
    static bool loadLayered(const QString& svgPath, QPixmap& baked, QString& svgText);

    // svgText with exactly the highlight shapes of visibleIds shown (an empty
    // set draws the artwork as authored), fitted to width by height (a side
    // below 1 follows the other, both below 1 the natural size), over base
    // stretched to that size when base is not null. Null on failure.
    static QPixmap renderText(const QString& svgText, const QSet<QString>& visibleIds, int width, int height,
                              const QPixmap& base = QPixmap());

    // The ".kpng" beside an artwork path.
    static QString bakedPath(const QString& svgPath);
};
