/*
 * Scans the raw bytes of a PDF instead of parsing it, and overwrites chosen link actions inside
 * the same buffer. The object headers are collected first, because the page lookup and the link
 * scan both cut the file up by their offsets. Links are then matched by name, "row-" with
 * "proof-", and the partner's page and rectangle become the jump target. Edits are gathered before
 * the first one is applied, and the buffer is written back at the end.
 */
#include "beef/PdfAnchorLinks.h"

#include "core/Log.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// offset is the byte position of the object number's first digit, not of the line break before it.
struct ObjectHeader {
    int offset;
    int number;
};

// start and length span the whole "/A << ... >>" entry as byte positions in the file, so the entry
// can be overwritten as one piece. left and top come from the annotation's /Rect.
struct LinkAnnotation {
    QString anchor;
    int object;
    double left;
    double top;
    int start;
    int length;
};

struct GoToReplacement {
    int start;
    int length;
    QString text;
};

// PDF counts NUL as white space and leaves out the vertical tab, so isspace() would give different
// answers.
bool isPdfWhitespace(char c)
{
    return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns data.size() when nothing but white space is left, so callers test the bound before they
// read the byte.
int skipPdfWhitespace(const QByteArray& data, int pos)
{
    while (pos < data.size() && isPdfWhitespace(data.at(pos)))
        ++pos;
    return pos;
}

// Reads a run of decimal digits at pos; end is left after it. False for no
// digit or a number that does not fit.
bool readNumber(const QByteArray& data, int pos, int& number, int& end)
{
    end = pos;
    while (end < data.size() && isDigit(data.at(end)))
        ++end;
    if (end == pos)
        return false;
    bool ok = false;
    // On overflow end already stands behind the digits, which lets annotationPages step over the
    // whole number.
    number = data.mid(pos, end - pos).toInt(&ok);
    return ok;
}

// "N 0 obj" at the start of a line; other generations are not ours.
QVector<ObjectHeader> objectHeaders(const QByteArray& data)
{
    // Each " obj" is read backwards. In "\n12 0 obj" the scan passes the 0 and the space, collects
    // 12, and stops at the line break; the result is offset 1, number 12.
    QVector<ObjectHeader> headers;
    for (int p = data.indexOf(" obj"); p >= 0; p = data.indexOf(" obj", p + 1)) {
        if (p == 0)
            continue;
        int i = p - 1;
        while (i >= 0 && isPdfWhitespace(data.at(i)))
            --i;
        if (i < 0 || data.at(i) != '0')
            continue;
        --i;
        // Rejects a generation such as 10, whose last digit alone would pass for the 0.
        if (i < 0 || !isPdfWhitespace(data.at(i)))
            continue;
        while (i >= 0 && isPdfWhitespace(data.at(i)))
            --i;
        const int digitsEnd = i + 1;
        while (i >= 0 && isDigit(data.at(i)))
            --i;
        const int digitsStart = i + 1;
        // With digits starting at byte 0, i is -1 here, and the line break test below would read
        // before the buffer.
        if (digitsStart == digitsEnd || digitsStart == 0)
            continue;
        if (data.at(i) != '\n' && data.at(i) != '\r')
            continue;
        int number = 0;
        int end = 0;
        if (!readNumber(data, digitsStart, number, end) || end != digitsEnd)
            continue;
        // Hits come in file order, so the list ascends by offset. The binary search in
        // annotationPages and the slicing in linkAnnotations depend on that.
        headers.append({digitsStart, number});
    }
    return headers;
}

// Which page lists each annotation: a page's "/Annots A 0 R" names an array
// object holding "n 0 R" references.
QHash<int, int> annotationPages(const QByteArray& data, const QVector<ObjectHeader>& headers,
                                const QHash<int, int>& objects)
{
    QHash<int, int> pages;
    for (int p = data.indexOf("/Annots"); p >= 0; p = data.indexOf("/Annots", p + 1)) {
        int array = 0;
        int i = skipPdfWhitespace(data, p + 7);
        // pos is passed by value, so i can be both the start and the returned end. An array
        // written directly after /Annots has no digit here and is passed over.
        if (!readNumber(data, i, array, i))
            continue;
        i = skipPdfWhitespace(data, i);
        if (i >= data.size() || data.at(i) != '0')
            continue;
        i = skipPdfWhitespace(data, i + 1);
        if (i >= data.size() || data.at(i) != 'R' || array < 0)
            continue;
        // Finds the object that encloses p: the last header at or before it. With headers at 100,
        // 400 and 900 and p = 450, the search yields 900 and the page is the object at 400.
        const auto after = std::upper_bound(headers.cbegin(), headers.cend(), p,
                                            [](int pos, const ObjectHeader& h) { return pos < h.offset; });
        if (after == headers.cbegin())
            continue;
        const int page = (after - 1)->number;
        if (page < 0)
            continue;
        const auto object = objects.constFind(array);
        if (object == objects.cend() || *object < 0)
            continue;
        const int open = data.indexOf('[', *object);
        if (open < 0)
            continue;
        const int close = data.indexOf(']', open);
        if (close < 0 || close <= open + 1)
            continue;
        int j = open + 1;
        while (j < close) {
            int n = 0;
            int end = 0;
            if (!isDigit(data.at(j))) {
                ++j;
                continue;
            }
            const bool fits = readNumber(data, j, n, end);
            int k = skipPdfWhitespace(data, end);
            if (fits && k < data.size() && data.at(k) == '0') {
                k = skipPdfWhitespace(data, k + 1);
                if (k < data.size() && data.at(k) == 'R' && n >= 0) {
                    // An annotation listed by several pages keeps the one inserted last.
                    pages.insert(n, page);
                    j = k + 1;
                    continue;
                }
            }
            // Not a reference, so only this number is skipped and the next one is tried. In "7 12
            // 0 R" the 7 is dropped and 12 is still found.
            j = end;
        }
    }
    return pages;
}

QVector<LinkAnnotation> linkAnnotations(const QByteArray& data, const QVector<ObjectHeader>& headers)
{
    // The keys must come in exactly this order. Groups 1 to 4 are the /Rect numbers, 5 is the
    // complete /A entry and 6 is the anchor without its '#'. A change to the groups must be
    // carried over to the captures below.
    static const QRegularExpression link(
        QStringLiteral("<<\\s*/Type\\s*/Annot\\s*/Subtype\\s*/Link\\s*/Rect\\s*\\[\\s*([0-9.+-]+)\\s+([0-9.+-]+)\\s+"
                       "([0-9.+-]+)\\s+([0-9.+-]+)\\s*\\]\\s*/Border\\s*\\[[^\\]]*\\]\\s*(/A\\s*<<\\s*/Type\\s*/"
                       "Action\\s*/S\\s*/URI\\s*/URI\\s*\\(#([^)]+)\\)\\s*>>)"),
        QRegularExpression::DotMatchesEverythingOption);
    QVector<LinkAnnotation> links;
    for (int h = 0; h < headers.size(); ++h) {
        const int begin = headers.at(h).offset;
        const int end = h + 1 < headers.size() ? headers.at(h + 1).offset : data.size();
        const QByteArray object = data.mid(begin, end - begin);
        // Plain byte searches spare most objects the conversion to QString and the regular
        // expression.
        if (!object.contains("/Subtype") || !object.contains("/Link") || !object.contains("(#"))
            continue;
        // Latin-1 turns each byte into one character, so capture positions are byte positions too.
        // A multi-byte decoding would shift them.
        const QRegularExpressionMatch match = link.match(QString::fromLatin1(object));
        if (!match.hasMatch())
            continue;
        // A /Rect of [56 700 120 714] gives left 56 and top 714, the upper left corner, as PDF's y
        // axis points up.
        links.append({match.captured(6), headers.at(h).number, match.captured(1).toDouble(),
                      match.captured(4).toDouble(), begin + match.capturedStart(5), match.capturedLength(5)});
    }
    return links;
}

// "row-7" gives "proof-7" and the reverse. Other anchors give a null string, which the caller
// takes as a sign to leave the link alone.
QString partnerOf(const QString& anchor)
{
    if (anchor.startsWith(QLatin1String("proof-")))
        return QStringLiteral("row-") + anchor.mid(6);
    if (anchor.startsWith(QLatin1String("row-")))
        return QStringLiteral("proof-") + anchor.mid(4);
    return QString();
}

} // namespace

bool linkifyInternalAnchors(const QString& pdfPath)
{
    QByteArray data;
    {
        // The block closes the reading handle before the same path is replaced further down.
        QFile file(pdfPath);
        if (!file.open(QIODevice::ReadOnly)) {
            LOGE << "cannot open PDF for link post-processing: " << pdfPath;
            return false;
        }
        data = file.readAll();
    }
    LOGI << "rewriting anchor links to internal GoTo in " << data.size() << "-byte PDF";

    const QVector<ObjectHeader> headers = objectHeaders(data);
    QHash<int, int> objects;
    // A number that occurs twice keeps its later offset, in line with PDF updates that append a
    // newer copy of an object.
    for (const ObjectHeader& header : headers)
        objects.insert(header.number, header.offset);
    const QHash<int, int> pages = annotationPages(data, headers, objects);
    const QVector<LinkAnnotation> links = linkAnnotations(data, headers);
    QHash<QString, int> firstByName;
    for (int i = 0; i < links.size(); ++i) {
        // The first link with a name is the jump target when several carry the same anchor.
        if (!firstByName.contains(links.at(i).anchor))
            firstByName.insert(links.at(i).anchor, i);
    }
    LOGI << "PDF link scan: headers=" << headers.size() << " annotPages=" << pages.size()
         << " linkAnnots=" << links.size();
    if (links.isEmpty()) {
        LOGW << "no link annotations matched; nothing to convert";
        return true;
    }

    QVector<GoToReplacement> replacements;
    for (const LinkAnnotation& annotation : links) {
        const QString partnerName = partnerOf(annotation.anchor);
        if (partnerName.isNull())
            continue;
        const auto index = firstByName.constFind(partnerName);
        if (index == firstByName.cend()) {
            LOGW << "no partner annotation for anchor " << annotation.anchor;
            continue;
        }
        const LinkAnnotation& partner = links.at(*index);
        const auto page = pages.constFind(partner.object);
        if (page == pages.cend()) {
            LOGW << "no page found for anchor target " << annotation.anchor;
            continue;
        }
        // A left of 56.7 and top of 714.2 on page object 12 give "/Dest [12 0 R /XYZ 57 714
        // null]"; the null leaves the viewer's zoom unchanged.
        const QString destination = QStringLiteral("/Dest [%1 0 R /XYZ %2 %3 null]")
                                        .arg(*page)
                                        .arg(std::lround(partner.left))
                                        .arg(std::lround(partner.top));
        // leftJustified pads but does not cut, so a longer text would push all later bytes back. A
        // 31-character text in a 44-byte entry gets 13 spaces.
        if (destination.size() > annotation.length) {
            LOGW << "GoTo replacement too long for anchor " << annotation.anchor;
            continue;
        }
        replacements.append({annotation.start, annotation.length, destination.leftJustified(annotation.length)});
    }
    // Working from the end of the file backwards, an edit cannot move the offsets of those still
    // to come.
    std::sort(replacements.begin(), replacements.end(),
              [](const GoToReplacement& a, const GoToReplacement& b) { return a.start > b.start; });
    for (const GoToReplacement& replacement : qAsConst(replacements))
        data.replace(replacement.start, replacement.length, replacement.text.toLatin1());
    LOGI << "applied " << replacements.size() << " internal GoTo link(s) to PDF";

    // QSaveFile collects the bytes in a temporary file, and commit() puts it in place of pdfPath.
    // Returning before that discards the temporary file.
    QSaveFile out(pdfPath);
    if (!out.open(QIODevice::WriteOnly)) {
        LOGE << "cannot rewrite PDF: " << pdfPath << ": " << out.errorString();
        return false;
    }
    if (out.write(data) != data.size() || !out.commit()) {
        LOGE << "failed to rewrite PDF " << pdfPath << ": " << out.errorString();
        return false;
    }
    return true;
}
