#include "beef/BeefReportGenerator.h"

#include "beef/BeefWorkflowDb.h"
#include "beef/PdfAnchorLinks.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace BeefWorkflowTypes;

namespace {

// Helvetica, or Arial; where neither is installed, fontconfig gives their
// metric twin Liberation Sans (fonts-liberation, which
// scripts/setup-debian.sh installs), so a report paginates as it would with
// either. The pages are fragments without a body, which the style sheet's
// rule does not reach: the family is also the documents' default font.
const char* const c_FontFamily = "Helvetica";
const QString c_StyleSheet = QStringLiteral("body { font-family: 'Helvetica', 'Arial', sans-serif; color: #222; }"
                                            "h1 { color: #2a2a2a; }h3 { color: #2a2a2a; }th { font-weight: 600; }");
const char* const c_DateFormat = "MMMM d, yyyy";
const char* const c_PartSuffix = ".part";
constexpr int c_ProofWidth = 260;
constexpr int c_ProofHeight = 195;
constexpr double c_RootFrameMargin = 75;
// The caption cell's text width and the proof page's usable height, in
// the units of the layout estimate below.
constexpr double c_CaptionWidth = 239.48251968503942;
constexpr double c_ProofPageHeight = 574.4606299212599;
constexpr double c_ProofRowHeight = 158.25;

const QString c_ThLeft = QStringLiteral("<th style=\"border:1px solid #ccc;padding:6px;text-align:left;\">%1</th>");
const QString c_ThRight = QStringLiteral("<th style=\"border:1px solid #ccc;padding:6px;text-align:right;\">%1</th>");
const QString c_TdLeft = QStringLiteral("<td style=\"border:1px solid #ccc;padding:6px;\">%1</td>");
const QString c_TdRight = QStringLiteral("<td style=\"border:1px solid #ccc;padding:6px;text-align:right;\">%1</td>");

struct ProofEntry {
    QString snippetHtml;
    QString imageName;
    QString imagePath;
    QString caption;
};

QString buildInfoRow(const QString& label, const QString& value, const QString& extra, bool bold)
{
    const QString labelCell = (bold ? QStringLiteral("<b>%1:</b>") : QStringLiteral("%1:")).arg(label.toHtmlEscaped());
    if (extra.isEmpty())
        return QStringLiteral("<tr><td>%1&nbsp;</td><td>%2</td></tr>").arg(labelCell, value.toHtmlEscaped());
    return QStringLiteral("<tr><td>%1&nbsp;</td><td>%2</td><td>&nbsp;&nbsp;%3</td></tr>")
        .arg(labelCell, value.toHtmlEscaped(), extra.toHtmlEscaped());
}

void appendCountRow(QString& rows, const QString& label, int count, const QString& extra)
{
    rows += buildInfoRow(label, QString::number(count), extra, false);
}

QString wrapInfoTable(const QString& rows)
{
    return QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\">%1</table>").arg(rows);
}

QString percentText(int count, int total)
{
    if (total <= 0)
        return QString();
    return QStringLiteral("%1%").arg(std::lround(count * 100.0 / total));
}

int threeWay(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

QString summaryHtml(const BeefReportGenerator::ReportData& data)
{
    QString info;
    info += buildInfoRow(QStringLiteral("Herd"), data.herdName, QString(), true);
    info += buildInfoRow(QStringLiteral("Visit Time"), QLocale().toString(data.visitTime, QLocale::LongFormat),
                         QString(), true);
    if (data.aiDate.isValid())
        info += buildInfoRow(QStringLiteral("AI"), data.aiDate.toString(c_DateFormat), QString(), true);
    if (data.bullsIntroDate.isValid())
        info +=
            buildInfoRow(QStringLiteral("Bulls Intro"), data.bullsIntroDate.toString(c_DateFormat), QString(), true);
    if (data.bullsPulledDate.isValid())
        info +=
            buildInfoRow(QStringLiteral("Bulls Pulled"), data.bullsPulledDate.toString(c_DateFormat), QString(), true);
    else if (data.bullsIntroDate.isValid())
        info += buildInfoRow(QStringLiteral("Bulls Pulled"), QStringLiteral("still out"), QString(), true);
    info += buildInfoRow(QStringLiteral("Generated"),
                         QLocale().toString(QDateTime::currentDateTime(), QLocale::LongFormat), QString(), true);

    QHash<QString, int> counts;
    for (const Counter& counter : data.counters)
        counts.insert(counter.name, counter.count);
    const int total = counts.value(QStringLiteral("Total"), 0);
    QString countRows;
    for (int i = 0; i < data.groups.size(); ++i) {
        const GroupConfig& group = data.groups.at(i);
        if (!group.enabled || !group.custom)
            continue;
        const QString name = getGroupDisplayName(group, i);
        const QString range = formatThresholdRange(group, QStringLiteral(" - "));
        appendCountRow(countRows, range.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, range),
                       counts.value(name, 0), QString());
    }
    const std::pair<SessionConfig::ThresholdType, QString> fixedRows[] = {
        {SessionConfig::ThresholdType::LessThan, QStringLiteral("Open")},
        {SessionConfig::ThresholdType::GreaterThan, QStringLiteral("Pregnant")},
    };
    for (const auto& fixed : fixedRows) {
        for (int i = 0; i < data.groups.size(); ++i) {
            const GroupConfig& group = data.groups.at(i);
            if (!group.enabled || group.custom || group.type != fixed.first)
                continue;
            const int count = counts.value(getGroupDisplayName(group, i), 0);
            appendCountRow(countRows, fixed.second, count, percentText(count, total));
        }
    }
    appendCountRow(countRows, QStringLiteral("Total"), total, QString());

    const Throughput throughput = computeThroughput(data.scanResults);
    QString throughputRows;
    if (throughput.valid) {
        throughputRows +=
            buildInfoRow(QStringLiteral("Session Time"), formatDuration(throughput.sessionSecs), QString(), false);
        throughputRows += buildInfoRow(
            QStringLiteral("Throughput"),
            QStringLiteral("%1 cows/min").arg(QString::number(throughput.cowsPerMinute, 'f', 1)), QString(), false);
    } else {
        throughputRows +=
            buildInfoRow(QStringLiteral("Session Time"), QStringLiteral("not available"), QString(), false);
        throughputRows += buildInfoRow(QStringLiteral("Throughput"), QStringLiteral("not available"), QString(), false);
    }
    return QStringLiteral("<h1>Dudav Visit Report</h1>") + wrapInfoTable(info) + wrapInfoTable(countRows) +
        wrapInfoTable(throughputRows) + QStringLiteral("<p>&nbsp;</p>");
}

// The report's single pass over the sorted rows: the table, the CSV text,
// the proof entries and the files to copy. The table is kept as its head,
// its rows and its tail, so that each page is laid out from its own rows;
// html is what comes before the table (all of the document when there is no
// table). cells holds each row's plain texts, column by column, for the
// column widths every page shares; shown the texts as the table shows them
// (the number cell's link label, white space as HTML folds it) and links
// each row's link target, empty without a link.
struct ReportBody {
    QString html;
    QString tableHead;
    QStringList rows;
    QVector<QStringList> cells;
    QVector<QStringList> shown;
    QStringList links;
    QString csv;
    std::vector<ProofEntry> proofs;
    QStringList copies;
};

const QStringList c_ScanColumns = {QStringLiteral("#"),          QStringLiteral("VID"),       QStringLiteral("EID"),
                                   QStringLiteral("Preg State"), QStringLiteral("Days Preg"), QStringLiteral("Group"),
                                   QStringLiteral("Chute Time"), QStringLiteral("Note")};
const QString c_ScanTableTail = QStringLiteral("</tbody></table>");
constexpr int c_ColumnCount = 8;
// The columns whose cells are right-aligned: the number, the days and the
// chute time.
constexpr bool c_RightAligned[] = {true, false, false, false, true, false, true, false};

ReportBody buildBody(const BeefReportGenerator::ReportData& data, BeefReportGenerator::ScanSortKey key,
                     Qt::SortOrder order, const QString& proofDir)
{
    ReportBody body;
    body.html = summaryHtml(data);
    body.csv = BeefReportGenerator::buildCsvLine({QStringLiteral("#"), QStringLiteral("VID"), QStringLiteral("EID"),
                                                  QStringLiteral("Preg State"), QStringLiteral("Days Preg"),
                                                  QStringLiteral("Group"), QStringLiteral("Chute Time"),
                                                  QStringLiteral("Note"), QStringLiteral("Proof Image")});
    if (data.scanResults.isEmpty()) {
        body.html += QStringLiteral("<p><i>No scan results recorded for this visit.</i></p>");
        return body;
    }
    QVector<ScanDisplayRow> rows = buildScanDisplayRows(data.scanResults, data.cows, data.groups);
    if (key != BeefReportGenerator::NoSort)
        std::stable_sort(rows.begin(), rows.end(), [key, order](const ScanDisplayRow& a, const ScanDisplayRow& b) {
            return BeefReportGenerator::rowLessThan(key, order, a, b);
        });

    QString& head = body.tableHead;
    head = QStringLiteral("<table style=\"border-collapse:collapse;width:100%;font-size:10pt;\"><thead>"
                          "<tr style=\"background:#f4f4f4;\">");
    head += c_ThRight.arg(c_ScanColumns.at(0)) + c_ThLeft.arg(c_ScanColumns.at(1)) + c_ThLeft.arg(c_ScanColumns.at(2)) +
        c_ThLeft.arg(c_ScanColumns.at(3)) + c_ThRight.arg(c_ScanColumns.at(4)) + c_ThLeft.arg(c_ScanColumns.at(5)) +
        c_ThRight.arg(c_ScanColumns.at(6)) + c_ThLeft.arg(c_ScanColumns.at(7));
    head += QStringLiteral("</tr></thead><tbody>");
    body.rows.reserve(rows.size());
    body.cells.reserve(rows.size());
    body.shown.reserve(rows.size());
    body.links.reserve(rows.size());
    QSet<QString> listed;
    for (int i = 0; i < rows.size(); ++i) {
        const ScanDisplayRow& row = rows.at(i);
        QString numberCell = row.seqText.toHtmlEscaped();
        QString numberText = row.seqText;
        QString link;
        QString proofName;
        if (!row.mediaFiles.isEmpty()) {
            const QString path = BeefReportGenerator::resolveProofImage(proofDir, row.mediaFiles);
            if (!path.isEmpty() && QImageReader(path).canRead()) {
                const int n = int(body.proofs.size()) + 1;
                const QString seqLabel = row.seqText.isEmpty() ? QStringLiteral("#%1").arg(n) : row.seqText;
                QString cowLabel = row.vid;
                if (cowLabel.isEmpty())
                    cowLabel =
                        row.seqText.isEmpty() ? QStringLiteral("#%1").arg(n) : QStringLiteral("#%1").arg(row.seqText);
                link = QStringLiteral("#proof-%1").arg(n);
                numberText = seqLabel;
                numberCell = QStringLiteral("<a href=\"%1\">%2</a>").arg(link, seqLabel.toHtmlEscaped());
                QString caption = QStringLiteral("Cow %1").arg(cowLabel);
                if (!row.eid.isEmpty())
                    caption += QStringLiteral(" - EID %1").arg(row.eid);
                caption += QStringLiteral(" - %1").arg(row.pregState);
                caption += QStringLiteral(" - %1 days").arg(row.daysText);
                if (!row.groupsText.isEmpty())
                    caption += QStringLiteral(" - Group %1").arg(row.groupsText);
                ProofEntry entry;
                entry.imageName = QStringLiteral("proofimg-%1").arg(n);
                entry.imagePath = path;
                entry.caption = caption;
                entry.snippetHtml = QStringLiteral("<a href=\"#row-%1\">%2</a><br><img src=\"%3\" width=\"%4\" "
                                                   "height=\"%5\">")
                                        .arg(n)
                                        .arg(caption.toHtmlEscaped(), entry.imageName)
                                        .arg(c_ProofWidth)
                                        .arg(c_ProofHeight);
                body.proofs.push_back(entry);
                proofName = row.mediaFiles;
                if (!listed.contains(proofName)) {
                    listed.insert(proofName);
                    body.copies << proofName;
                }
            } else {
                LOGW << "proof-of-pregnancy image missing for cow " << row.vid << ": " << row.mediaFiles;
            }
        }
        QString tr = QStringLiteral("<tr style=\"%1\">").arg(i % 2 ? QStringLiteral("background:#fafafa;") : QString());
        tr += c_TdRight.arg(numberCell) + c_TdLeft.arg(row.vid.toHtmlEscaped()) +
            c_TdLeft.arg(row.eid.toHtmlEscaped()) + c_TdLeft.arg(row.pregState.toHtmlEscaped()) +
            c_TdRight.arg(row.daysText.toHtmlEscaped()) + c_TdLeft.arg(row.groupsText.toHtmlEscaped()) +
            c_TdRight.arg(row.durationText.toHtmlEscaped()) + c_TdLeft.arg(row.customData.toHtmlEscaped());
        tr += QStringLiteral("</tr>");
        body.rows << tr;
        body.cells << QStringList{row.seqText,  row.vid,        row.eid,          row.pregState,
                                  row.daysText, row.groupsText, row.durationText, row.customData};
        body.shown << QStringList{numberText.simplified(),       row.vid.simplified(),
                                  row.eid.simplified(),          row.pregState.simplified(),
                                  row.daysText.simplified(),     row.groupsText.simplified(),
                                  row.durationText.simplified(), row.customData.simplified()};
        body.links << link;
        body.csv += BeefReportGenerator::buildCsvLine({row.seqText, row.vid, row.eid, row.pregState, row.daysText,
                                                       row.groupsText, row.durationText, row.customData, proofName});
    }
    return body;
}

// The PDF being written: one writer and one painter for the whole export;
// every document after the first starts on a new page.
class PdfPages {
public:
    explicit PdfPages(const QString& path)
        : m_Writer(path)
    {
        m_Writer.setResolution(300);
        m_Writer.setPageSize(QPageSize(QPageSize::Letter));
        m_Writer.setPageMargins(QMarginsF(15, 15, 15, 15));
    }
    bool begin()
    {
        if (!m_Painter.begin(&m_Writer))
            return false;
        const QPaintDevice& device = m_Writer;
        m_Page = QRectF(0, 0, device.width(), device.height());
        return true;
    }
    void end()
    {
        if (m_Painter.isActive())
            m_Painter.end();
    }
    void renderDocument(QTextDocument& document, const QString& html)
    {
        prepare(document, html);
        drawPages(document, std::max(1, document.pageCount()));
    }

    // The scan table, page by page, under the table's head on every page
    // (the first page below the text before the table), with the column
    // widths of all rows; a row the page's foot would cut starts the next
    // page whole. Laid out by Qt as documents, the table cost milliseconds
    // per row (every cell's format looked up again while laying out and
    // drawing its borders). Qt lays out two small probes instead: the head
    // and four rows, once below the text before the table and once at the
    // top of a page. They give the columns, the cells' formats, borders
    // and backgrounds and where the head begins; each row is then laid out
    // cell by cell, as the document lays out a cell's text, and drawn onto
    // the page directly. A row taller than a page is left to a document of
    // its own over as many pages as it needs.
    void renderTable(const QString& before, const ReportBody& body)
    {
        const QString head = headWithWidths(body);
        const TableProbe first = probeTable(before, head);
        const TableProbe later = probeTable(QString(), head);
        if (first.columns.size() != c_ColumnCount || later.columns.size() != c_ColumnCount) {
            // Not the table the probe expects: the whole table as one
            // document, however long that takes.
            QString html = before + head;
            for (const QString& row : body.rows)
                html += row;
            QTextDocument document;
            renderDocument(document, html + c_ScanTableTail);
            return;
        }
        const int count = body.shown.size();
        // The page's foot lies as far above its bottom as the table's top
        // on a page of its own lies below the page's top.
        const qreal foot = m_Page.height() - later.top;
        QVector<CellLines> heads;
        for (int c = 0; c < first.columns.size(); ++c)
            heads << layCell(first.columns.at(c).head, c_ScanColumns.at(c), QString(), first.columns.at(c).width);
        bool firstPage = true;
        int start = 0;
        std::optional<RowLines> pending; // laid out, not drawn yet
        // A text that repeats in its column (a state, a count of days, an
        // empty cell) is kept laid out from its second row on, for the rows
        // with and without a background; a text seen once (a tag) is not
        // kept, and a cell with a link has its own.
        QHash<QString, CellLines> laidOut[2][c_ColumnCount];
        QSet<QString> seen[2][c_ColumnCount];
        auto rowAt = [&](int r) {
            RowLines row;
            const TableProbe& probe = later;
            row.odd = r % 2 == 1;
            for (int c = 0; c < probe.columns.size(); ++c) {
                const ColumnStyle& column = probe.columns.at(c);
                const QString& text = body.shown.at(r).at(c);
                if (c == 0 && !body.links.at(r).isEmpty()) {
                    row.cells.push_back(layCell(probe.link[row.odd], text, body.links.at(r), column.width));
                } else {
                    QHash<QString, CellLines>& known = laidOut[row.odd][c];
                    auto found = known.find(text);
                    if (found != known.end()) {
                        row.cells.push_back(*found);
                    } else {
                        row.cells.push_back(layCell(column.cell[row.odd], text, QString(), column.width));
                        if (seen[row.odd][c].contains(text))
                            known.insert(text, row.cells.back());
                        else
                            seen[row.odd][c].insert(text);
                    }
                }
                row.height = std::max(row.height, row.cells.back().height);
            }
            return row;
        };
        while (start < count) {
            const TableProbe& probe = firstPage ? first : later;
            const qreal top = probe.headTop;
            const qreal headHeight = rowHeight(heads);
            qreal y = top + headHeight + probe.rowGap;
            int fit = 0;
            std::vector<RowLines> page;
            while (start + fit < count) {
                if (!pending)
                    pending = rowAt(start + fit);
                if (y + pending->height + later.after + later.border > foot)
                    break;
                y += pending->height + probe.rowGap;
                page.push_back(std::move(*pending));
                pending.reset();
                ++fit;
            }
            if (fit == 0) {
                // A row taller than the page: that row alone, over as many
                // pages as it needs.
                pending.reset();
                QTextDocument tall;
                prepare(tall, (firstPage ? before : QString()) + head + body.rows.at(start) + c_ScanTableTail);
                drawPages(tall, std::max(1, tall.pageCount()));
                start += 1;
                firstPage = false;
                continue;
            }
            if (!m_FirstPage)
                m_Writer.newPage();
            m_FirstPage = false;
            if (firstPage && !before.isEmpty()) {
                QTextDocument text;
                prepare(text, before);
                m_Painter.save();
                m_Painter.setClipRect(m_Page, Qt::ReplaceClip);
                text.drawContents(&m_Painter, m_Page);
                m_Painter.restore();
            }
            m_Painter.save();
            m_Painter.setClipRect(m_Page, Qt::ReplaceClip);
            drawPage(probe, heads, headHeight, page);
            m_Painter.restore();
            start += fit;
            firstPage = false;
        }
    }

private:
    // One column as the probe laid it out: its text box and the formats
    // of its head cell and its body cells.
    struct CellStyle {
        QTextCharFormat format;
        QTextOption option;
    };
    struct ColumnStyle {
        qreal left = 0;
        qreal width = 0;
        CellStyle head;
        CellStyle cell[2]; // in the rows without and with a background
    };
    struct TableProbe {
        QVector<ColumnStyle> columns;
        CellStyle link[2]; // the number cell with a link
        qreal headTop = 0; // the top of the head's texts
        qreal top = 0; // the top of the table's border
        qreal rowGap = 0; // from the foot of a row's texts to the top of the next row's
        qreal border = 0; // the cells' borders, one pixel wide
        // Between two cells' texts lie the padding after the first, the
        // border they share and the padding before the second (rowGap in
        // all); at this resolution the document puts its borders half a
        // pixel nearer the text before than the text after.
        qreal before = 0;
        qreal after = 0;
        QBrush headBackground;
        QBrush evenBackground;
        QBrush oddBackground;
    };
    struct CellLines {
        std::shared_ptr<QTextLayout> layout; // null for an empty cell
        qreal height = 0;
    };
    struct RowLines {
        std::vector<CellLines> cells;
        qreal height = 0;
        bool odd = false;
    };

    static qreal rowHeight(const QVector<CellLines>& cells)
    {
        qreal height = 0;
        for (const CellLines& cell : cells)
            height = std::max(height, cell.height);
        return height;
    }

    static CellStyle styleOf(const QTextBlock& block, const QTextOption& documentOption)
    {
        CellStyle style;
        style.format = block.begin().fragment().charFormat();
        style.option = documentOption;
        if (block.blockFormat().hasProperty(QTextFormat::BlockAlignment))
            style.option.setAlignment(block.blockFormat().alignment());
        return style;
    }

    // The head and four rows laid out by Qt below before: the rows without
    // and with a background, then the same with a link in their number
    // cells.
    TableProbe probeTable(const QString& before, const QString& head)
    {
        const QString cell = QStringLiteral("0");
        QString rows;
        for (int r = 0; r < 4; ++r) {
            rows += QStringLiteral("<tr style=\"%1\">").arg(r % 2 ? QStringLiteral("background:#fafafa;") : QString());
            rows += c_TdRight.arg(r >= 2 ? QStringLiteral("<a href=\"#proof-1\">0</a>") : cell);
            for (int c = 1; c < c_ScanColumns.size(); ++c)
                rows += (c_RightAligned[c] ? c_TdRight : c_TdLeft).arg(cell);
            rows += QStringLiteral("</tr>");
        }
        QTextDocument document;
        prepare(document, before + head + rows + c_ScanTableTail);
        document.pageCount();
        TableProbe probe;
        QTextTable* table = scanTable(document);
        if (!table || table->rows() < 5)
            return probe;
        QAbstractTextDocumentLayout* layout = document.documentLayout();
        const QTextOption option = document.defaultTextOption();
        const qreal scale = m_Writer.logicalDpiY() / 96.0;
        probe.border = std::round(scale);
        for (int c = 0; c < table->columns(); ++c) {
            const QTextBlock headBlock = table->cellAt(0, c).firstCursorPosition().block();
            const QTextBlock cellBlock = table->cellAt(1, c).firstCursorPosition().block();
            const QRectF box = layout->blockBoundingRect(cellBlock);
            ColumnStyle column;
            column.left = box.left();
            column.width = box.width();
            column.head = styleOf(headBlock, option);
            column.cell[0] = styleOf(cellBlock, option);
            column.cell[1] = styleOf(table->cellAt(2, c).firstCursorPosition().block(), option);
            probe.columns << column;
        }
        probe.link[0] = styleOf(table->cellAt(3, 0).firstCursorPosition().block(), option);
        probe.link[1] = styleOf(table->cellAt(4, 0).firstCursorPosition().block(), option);
        const QRectF headBox = layout->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block());
        const QRectF firstBox = layout->blockBoundingRect(table->cellAt(1, 0).firstCursorPosition().block());
        probe.headTop = headBox.top();
        QVector<CellLines> heads;
        for (int c = 0; c < probe.columns.size(); ++c)
            heads << layCell(probe.columns.at(c).head, c_ScanColumns.at(c), QString(), probe.columns.at(c).width);
        probe.rowGap = firstBox.top() - headBox.top() - rowHeight(heads);
        probe.after = (probe.rowGap - probe.border) / 2 - 0.5;
        probe.before = probe.rowGap - probe.border - probe.after;
        probe.top = probe.headTop - probe.before - probe.border;
        probe.headBackground = table->cellAt(0, 0).format().background();
        probe.evenBackground = table->cellAt(1, 0).format().background();
        probe.oddBackground = table->cellAt(2, 0).format().background();
        return probe;
    }

    // A cell's text laid out in its column as the document lays out a
    // block: lines of the column's width, one below the other, each as
    // high as the document makes it.
    CellLines layCell(const CellStyle& style, const QString& text, const QString& link, qreal width)
    {
        CellLines cell;
        QTextCharFormat format = style.format;
        // The cell's background lies under the text in the same colour.
        format.clearBackground();
        if (!link.isEmpty())
            format.setAnchorHref(link);
        auto layout = std::make_shared<QTextLayout>(text, format.font(), &m_Writer);
        layout->setTextOption(style.option);
        layout->setCacheEnabled(true);
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = text.size();
        range.format = format;
        layout->setFormats({range});
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += std::round(line.height() * 64) / 64;
        }
        layout->endLayout();
        cell.height = y;
        if (!text.isEmpty())
            cell.layout = std::move(layout);
        return cell;
    }

    // A page of the table: the head and the rows below it, as the document
    // draws them cell by cell (each cell's background, its four borders,
    // then its text), with the same pixels in fewer strokes: a row's
    // background at once, a line across the table above each row and below
    // the last, and each column's lines from the head to the foot.
    void drawPage(const TableProbe& probe, const QVector<CellLines>& heads, qreal headHeight,
                  const std::vector<RowLines>& rows)
    {
        const qreal border = probe.border;
        const qreal x0 = probe.columns.front().left - probe.before;
        const qreal x1 = probe.columns.back().left + probe.columns.back().width + probe.after;
        // A cell's background reaches under half of its borders.
        const qreal reachBefore = std::floor(border / 2);
        const qreal reachAfter = std::ceil(border / 2);
        auto background = [&](qreal top, qreal height, const QBrush& brush) {
            if (brush.style() != Qt::NoBrush)
                m_Painter.fillRect(QRectF(QPointF(x0 - reachBefore, top - probe.before - reachBefore),
                                          QPointF(x1 + reachAfter, top + height + probe.after + reachAfter)),
                                   brush);
        };
        const qreal top = probe.headTop;
        background(top, headHeight, probe.headBackground);
        qreal y = top + headHeight + probe.rowGap;
        for (const RowLines& row : rows) {
            background(y, row.height, row.odd ? probe.oddBackground : probe.evenBackground);
            y += row.height + probe.rowGap;
        }
        const qreal foot = y - probe.rowGap + probe.after;
        const QColor lines(0xcc, 0xcc, 0xcc);
        auto across = [&](qreal at) {
            m_Painter.fillRect(QRectF(x0 - border, at, x1 - x0 + 2 * border, border), lines);
        };
        across(top - probe.before - border);
        y = top + headHeight + probe.rowGap;
        for (const RowLines& row : rows) {
            across(y - probe.before - border);
            y += row.height + probe.rowGap;
        }
        across(foot);
        const qreal head = top - probe.before - border;
        for (const ColumnStyle& column : probe.columns)
            m_Painter.fillRect(QRectF(column.left - probe.before - border, head, border, foot + border - head), lines);
        m_Painter.fillRect(QRectF(x1, head, border, foot + border - head), lines);

        m_Painter.setPen(QGuiApplication::palette().color(QPalette::Text));
        auto texts = [&](const auto& cells, qreal at) {
            for (int c = 0; c < probe.columns.size() && c < int(cells.size()); ++c) {
                if (cells[c].layout)
                    cells[c].layout->draw(&m_Painter, QPointF(probe.columns.at(c).left, at));
            }
        };
        texts(heads, top);
        y = top + headHeight + probe.rowGap;
        for (const RowLines& row : rows) {
            texts(row.cells, y);
            y += row.height + probe.rowGap;
        }
    }

    void prepare(QTextDocument& document, const QString& html)
    {
        document.documentLayout()->setPaintDevice(&m_Writer);
        document.setDefaultStyleSheet(c_StyleSheet);
        QFont font = document.defaultFont();
        font.setFamily(QLatin1String(c_FontFamily));
        document.setDefaultFont(font);
        document.setPageSize(m_Page.size());
        document.setHtml(html);
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setMargin(c_RootFrameMargin);
        document.rootFrame()->setFrameFormat(frame);
    }

    void drawPages(QTextDocument& document, int pages)
    {
        const qreal width = m_Page.width();
        const qreal height = m_Page.height();
        for (int i = 0; i < pages; ++i) {
            if (!m_FirstPage)
                m_Writer.newPage();
            m_FirstPage = false;
            m_Painter.save();
            m_Painter.translate(0, -i * height);
            const QRectF clip(0, i * height, width, height);
            m_Painter.setClipRect(clip, Qt::ReplaceClip);
            document.drawContents(&m_Painter, clip);
            m_Painter.restore();
        }
    }

    // The scan table is the document's last table.
    static QTextTable* scanTable(QTextDocument& document)
    {
        const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
        for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
            if (auto* table = qobject_cast<QTextTable*>(*it))
                return table;
        }
        return nullptr;
    }

    // The table's head with each column's share of the table's width, as an
    // automatic table layout shares it over all rows: each column takes its
    // longest text (the head's in bold) with the cell's padding; when they
    // do not all fit, the widest columns are narrowed to one common width,
    // never below their longest word, until the table fits.
    QString headWithWidths(const ReportBody& body) const
    {
        QFont font{QString::fromLatin1(c_FontFamily)};
        font.setPointSizeF(10);
        const QFontMetricsF plain(font, const_cast<QPdfWriter*>(&m_Writer));
        font.setBold(true);
        const QFontMetricsF bold(font, const_cast<QPdfWriter*>(&m_Writer));
        const qreal padding = plain.horizontalAdvance(QStringLiteral("MM"));
        const int columns = c_ScanColumns.size();
        QVector<qreal> least(columns, 0);
        QVector<qreal> most(columns, 0);
        // Many cells repeat a text of their column: each is measured once.
        QVector<QSet<QString>> measured(columns);
        auto measure = [&](int c, const QString& text, const QFontMetricsF& metrics) {
            if (text.isEmpty() || measured[c].contains(text))
                return;
            measured[c].insert(text);
            const qreal whole = metrics.horizontalAdvance(text);
            most[c] = std::max(most[c], whole);
            if (!text.contains(QLatin1Char(' '))) {
                least[c] = std::max(least[c], whole);
                return;
            }
            for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                least[c] = std::max(least[c], metrics.horizontalAdvance(word));
        };
        for (int c = 0; c < columns; ++c)
            measure(c, c_ScanColumns.at(c), bold);
        for (const QStringList& cells : body.cells) {
            for (int c = 0; c < cells.size() && c < columns; ++c)
                measure(c, cells.at(c), plain);
        }
        for (int c = 0; c < columns; ++c) {
            least[c] += padding;
            most[c] += padding;
        }
        auto widthsAt = [&](qreal cap) {
            QVector<qreal> w(columns);
            for (int c = 0; c < columns; ++c)
                w[c] = std::max(least[c], std::min(most[c], cap));
            return w;
        };
        auto total = [](const QVector<qreal>& w) { return std::accumulate(w.begin(), w.end(), qreal(0)); };
        const qreal room = m_Page.width() - 2 * c_RootFrameMargin;
        qreal low = 0;
        qreal high = *std::max_element(most.begin(), most.end());
        for (int step = 0; step < 40 && total(widthsAt(high)) > room; ++step) {
            const qreal cap = (low + high) / 2;
            (total(widthsAt(cap)) > room ? high : low) = cap;
        }
        const QVector<qreal> widest = widthsAt(high);
        qreal sum = 0;
        for (const qreal w : widest)
            sum += w;
        QString head = body.tableHead;
        int at = 0;
        for (const qreal w : widest) {
            at = head.indexOf(QLatin1String("<th "), at);
            if (at < 0)
                break;
            const QString width = QStringLiteral("<th width=\"%1%\" ").arg(QString::number(100.0 * w / sum, 'f', 1));
            head.replace(at, 4, width);
            at += width.size();
        }
        return head;
    }

    QPdfWriter m_Writer;
    QPainter m_Painter;
    QRectF m_Page;
    bool m_FirstPage = true;
};

int proofRowsPerPage(const std::vector<ProofEntry>& proofs)
{
    const QFont font(QLatin1String(c_FontFamily), 10);
    const QFontMetricsF metrics(font);
    const qreal spacing = metrics.lineSpacing();
    qreal height = spacing;
    for (const ProofEntry& entry : proofs)
        height = std::max(
            height,
            metrics.boundingRect(QRectF(0, 0, c_CaptionWidth, 1000000.0), Qt::TextWordWrap, entry.caption).height());
    return std::max(1, int(c_ProofPageHeight / ((spacing + height) * 0.75 + c_ProofRowHeight)));
}

bool removeFile(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// Forces a written file to disk, so that the rename that puts it in place
// never reaches the stick before its content.
bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!removeFile(path) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
        file.close();
        QFile::remove(path);
        return false;
    }
    file.close();
    if (!syncFile(path)) {
        error = errnoText();
        QFile::remove(path);
        return false;
    }
    return true;
}

// A proof copy made under a temporary name and renamed over the target, so
// a failed copy leaves the image an earlier export put there.
bool copyProof(const QString& source, const QString& target)
{
    const QString part = target + QLatin1String(c_PartSuffix);
    if (!QFileInfo(target).dir().exists() && !QDir().mkpath(QFileInfo(target).path()))
        return false;
    removeFile(part);
    if (!QFile::copy(source, part)) {
        QFile::remove(part);
        return false;
    }
    if (!syncFile(part) || !renameOver(part, target)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

} // namespace

BeefReportGenerator::BeefReportGenerator(ReportData data, const QString& outputPath, ScanSortKey sortKey,
                                         Qt::SortOrder sortOrder, QObject* parent)
    : QObject(parent)
    , m_Data(std::move(data))
    , m_OutputPath(outputPath)
    , m_SortKey(sortKey)
    , m_SortOrder(sortOrder)
{
}

bool BeefReportGenerator::gatherReportData(const BeefWorkflowDb& db, const QUuid& visitId, ReportData& data)
{
    if (!db.isOpen()) {
        LOGE << "BeefReportGenerator: database not open";
        return false;
    }
    if (visitId.isNull()) {
        LOGE << "BeefReportGenerator: null visit id";
        return false;
    }
    const Visit visit = db.fetchVisit(visitId);
    if (visit.id.isNull() || !visit.Date.isValid()) {
        LOGE << "BeefReportGenerator: no visit found for id " << visitId.toString(QUuid::WithoutBraces);
        return false;
    }
    data.visitTime = visit.Date;
    // The results and their cows in one read of the visit, in slices on
    // readers of their own for a herd's thousands: a read of the results,
    // then another of the cows with their join, kept the GUI thread 76 ms
    // at 10 000 cows (32 ms now).
    data.scanResults = db.fetchVisitScans(visitId, data.cows);
    if (!visit.SessionConfig.isNull()) {
        const QVector<SessionConfig> configs = db.fetchSessionConfigs(visit.SessionConfig);
        if (!configs.isEmpty()) {
            const SessionConfig& config = configs.first();
            data.groups = config.groups;
            data.aiDate = config.AiDate;
            data.bullsIntroDate = config.BullsOutDate;
            data.bullsPulledDate = config.BullsPulledDate;
            data.counters = BeefWorkflowDb::computeCounters(data.scanResults, data.groups);
        }
    }
    if (data.counters.isEmpty())
        data.counters = BeefWorkflowDb::computeCounters(data.scanResults, {});
    data.herdName = visit.RanchId.toString(QUuid::WithoutBraces);
    const Ranch ranch = db.fetchRanchById(visit.RanchId);
    if (!ranch.id.isNull())
        data.herdName = ranch.name;
    return true;
}

bool BeefReportGenerator::rowLessThan(ScanSortKey key, Qt::SortOrder order, const ScanDisplayRow& a,
                                      const ScanDisplayRow& b)
{
    int c = 0;
    switch (key) {
    case SeqNo:
        c = threeWay(a.seqNo, b.seqNo);
        break;
    case Vid:
        c = compareVidTags(a.vid, b.vid);
        break;
    case Eid:
        c = QString::compare(a.eid, b.eid, Qt::CaseInsensitive);
        break;
    case DaysPregnant:
        c = threeWay(a.daysPreg, b.daysPreg);
        break;
    case PregState:
        c = QString::localeAwareCompare(a.pregState, b.pregState);
        break;
    case Group:
        c = QString::localeAwareCompare(a.groupsText, b.groupsText);
        break;
    case ChuteTime:
        c = threeWay(a.durationSecs, b.durationSecs);
        break;
    case Note:
        c = QString::localeAwareCompare(a.customData, b.customData);
        break;
    case NoSort:
        break;
    }
    return order == Qt::DescendingOrder ? c > 0 : c < 0;
}

QString BeefReportGenerator::buildCsvLine(const QStringList& fields)
{
    QStringList encoded;
    encoded.reserve(fields.size());
    for (QString field : fields) {
        // A spreadsheet runs a cell that starts with one of these as a
        // formula, and some skip a leading tab or carriage return before
        // they look; the apostrophe makes it text.
        static const QString c_FormulaStarts = QStringLiteral("=+-@\t\r");
        if (!field.isEmpty() && c_FormulaStarts.contains(field.at(0)))
            field.prepend(QLatin1Char('\''));
        if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
            field.replace(QLatin1String("\""), QLatin1String("\"\""));
            field = QLatin1Char('"') + field + QLatin1Char('"');
        }
        encoded << field;
    }
    return encoded.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString BeefReportGenerator::resolveProofImage(const QString& proofDir, const QString& fileName)
{
    if (fileName.trimmed().isEmpty())
        return QString();
    const QString base = QDir::cleanPath(QDir(proofDir).absolutePath());
    const QString path = QDir::cleanPath(QDir(base).absoluteFilePath(fileName));
    if (QDir::isAbsolutePath(fileName) || !path.startsWith(base + QLatin1Char('/'))) {
        LOGW << "proof image name leads outside the proof folder: " << fileName;
        return QString();
    }
    return path;
}

void BeefReportGenerator::run()
{
    const bool result = renderReport();
    emit notifyExportFinished(result, m_OutputPath);
}

void BeefReportGenerator::setProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_LastProgress)
        return;
    m_LastProgress = percent;
    emit notifyProgressUpdated(percent);
}

bool BeefReportGenerator::renderReport()
{
    const QFileInfo pdfInfo(m_OutputPath);
    const QString folder = pdfInfo.absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        LOGE << "BeefReportGenerator: failed to create output directory " << folder;
        return false;
    }
    const QString proofDir = Quellmar::rootPath(quellmar::c_ProofImageDir);
    const ReportBody body = buildBody(m_Data, m_SortKey, m_SortOrder, proofDir);

    // Everything is written under temporary names first and put in place
    // only when the whole set is written.
    const QString pdfPath = pdfInfo.absoluteFilePath();
    const QString pdfPart = pdfPath + QLatin1String(c_PartSuffix);
    const QString csvPath = QDir(folder).absoluteFilePath(pdfInfo.completeBaseName() + QStringLiteral(".csv"));
    const QString csvPart = csvPath + QLatin1String(c_PartSuffix);
    auto discardParts = [&]() {
        if (!removeFile(pdfPart))
            LOGW << "could not remove partial report " << pdfPart;
        removeFile(csvPart);
    };

    {
        PdfPages pdf(pdfPart);
        if (!pdf.begin()) {
            LOGE << "BeefReportGenerator: failed to open PDF writer for " << pdfPath;
            return false;
        }
        auto interrupted = [&]() {
            if (!QThread::currentThread()->isInterruptionRequested())
                return false;
            pdf.end();
            discardParts();
            LOGI << "report export interrupted; partial PDF discarded";
            return true;
        };
        if (interrupted())
            return false;
        if (body.rows.isEmpty()) {
            QTextDocument report;
            pdf.renderDocument(report, body.html);
        } else {
            pdf.renderTable(body.html, body);
        }
        setProgress(body.proofs.empty() ? 95 : 10);

        if (!body.proofs.empty()) {
            const int perPage = 2 * proofRowsPerPage(body.proofs);
            const int count = int(body.proofs.size());
            for (int start = 0; start < count; start += perPage) {
                if (interrupted())
                    return false;
                const int end = std::min(count, start + perPage);
                QTextDocument chunk;
                for (int k = start; k < end; ++k) {
                    const ProofEntry& entry = body.proofs.at(size_t(k));
                    const QImage image(entry.imagePath);
                    if (image.isNull())
                        LOGW << "proof image failed to decode: " << entry.imagePath;
                    else
                        chunk.addResource(QTextDocument::ImageResource, QUrl(entry.imageName), image);
                }
                QString html = QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"8\" "
                                              "width=\"100%\" style=\"font-size:10pt;\">");
                for (int k = start; k < end; k += 2) {
                    html += QStringLiteral("<tr><td valign=\"top\" width=\"50%\">");
                    html += body.proofs.at(size_t(k)).snippetHtml;
                    html += QStringLiteral("</td><td valign=\"top\" width=\"50%\">");
                    if (k + 1 < end)
                        html += body.proofs.at(size_t(k + 1)).snippetHtml;
                    html += QStringLiteral("</td></tr>");
                }
                html += QStringLiteral("</table>");
                pdf.renderDocument(chunk, html);
                setProgress(10 + end * 85 / count);
            }
        }
        pdf.end();
    }
    LOGI << int(body.proofs.size()) << " proof image(s); converting in-document links at " << pdfPart;
    if (!body.proofs.empty() && !linkifyInternalAnchors(pdfPart))
        LOGW << "could not convert in-document links; report still valid without them";
    if (!syncFile(pdfPart)) {
        LOGE << "failed to write PDF " << pdfPath << ": " << errnoText();
        discardParts();
        return false;
    }

    QString error;
    if (!writeWhole(csvPart, body.csv.toUtf8(), error)) {
        LOGE << "failed to write CSV " << csvPath << ": " << error;
        discardParts();
        return false;
    }

    int copied = 0;
    for (const QString& name : body.copies) {
        const QString source = resolveProofImage(proofDir, name);
        const QString relative = QDir(QDir::cleanPath(proofDir)).relativeFilePath(source);
        const QString target = QDir::cleanPath(QDir(folder).absoluteFilePath(relative));
        if (copyProof(source, target))
            ++copied;
        else
            LOGW << "failed to copy proof image " << source << " to " << target;
    }
    if (copied != body.copies.size()) {
        LOGE << "copied " << copied << " of " << int(body.copies.size()) << " proof image(s) to " << folder
             << "; the report is not complete";
        discardParts();
        return false;
    }

    if (!renameOver(pdfPart, pdfPath)) {
        LOGE << "failed to put the PDF in place at " << pdfPath << ": " << errnoText();
        discardParts();
        return false;
    }
    if (!renameOver(csvPart, csvPath)) {
        // The new PDF is in place: an earlier CSV beside it would not match it.
        LOGE << "failed to put the CSV in place at " << csvPath << ": " << errnoText();
        removeFile(csvPart);
        removeFile(csvPath);
        return false;
    }
    LOGI << "export bundle written: " << pdfInfo.fileName() << ", " << QFileInfo(csvPath).fileName() << ", " << copied
         << " proof image(s) in " << folder;
    setProgress(100);
    return true;
}
