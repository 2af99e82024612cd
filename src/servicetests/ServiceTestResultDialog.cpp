/*
 * Shows the last results bundle as a list of tests beside the selected test's output, and exports
 * it to a USB stick as JSON and PDF. The constructor fills m_results through loadResults(); the
 * list rows, the details and the PDF then go by position in that list. buildTestHtml() serves both
 * the screen and the PDF, and draws a report's cases as histogram images registered with the
 * document that will show them. Artifact names from the bundle pass through artifactFile() before
 * a file is opened. The JSON export reads the result file again instead of using m_results.
 */
#include "servicetests/ServiceTestResultDialog.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "dialogs/StaticMessageBox.h"
#include "fileoperations/UsbUtil.h"
#include "monitoring/Eeprom.h"
#include "servicetests/ServiceTestManager.h"
#include "servicetests/ServiceTests.h"
#include "settings/Settings.h"
#include "update/UpdateServices.h"
#include "utilities/JsonFile.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KeypadWidgets.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace {

// Image geometry of a histogram: the plot runs from x 8 to 892 over the
// baseline at y 242, 212 pixels high for the scale value.
constexpr int c_HistWidth = 900;
// The 20 pixels under the baseline hold the ticks and the channel numbers.
constexpr int c_HistHeight = 262;
constexpr int c_PlotLeft = 8;
constexpr int c_PlotWidth = 884;
constexpr int c_Baseline = 242;
// A bar of full height ends at y 30 (242 - 212), just under the title band, whose lower edge
// labelBaseline in renderHistogram() takes as 29.
constexpr int c_BarScale = 212;
// Histograms in the PDF get exactly this width; bitmaps get it as an upper limit and keep their
// own size when narrower.
constexpr int c_PdfImageWidth = 620;
constexpr int c_StripWidth = 512;

// JSON numbers arrive as doubles. Only a whole number within the int range is taken: 3.0 gives 3,
// while 3.5, 1e12 or the string "3" gives the default. The range test has to come before the cast,
// which is undefined for a double that does not fit.
int integral(const QJsonValue& value, int defaultValue)
{
    if (!value.isDouble())
        return defaultValue;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < double(INT_MIN) || number > double(INT_MAX))
        return defaultValue;
    return int(number);
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Output of the maintenance image's commands: the text up to a NUL.
QByteArray readWhole(const QString& file, bool* ok)
{
    // An unreadable file and an empty one both come back as an empty array; the flag tells them
    // apart.
    QFile f(file);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

ServiceTestResultDialog::HistogramLimits readLimits(const QJsonObject& testCase)
{
    ServiceTestResultDialog::HistogramLimits limits;
    const QJsonObject window = testCase.value(QStringLiteral("window")).toObject();
    // The presence of "min" decides whether there is a window at all, so a window minimum of 0 is
    // still a limit. Relative limits work differently: 0 means that side has none.
    limits.hasWindow = window.contains(QStringLiteral("min"));
    if (limits.hasWindow) {
        limits.windowMin = integral(window.value(QStringLiteral("min")), 0);
        limits.windowMax = integral(window.value(QStringLiteral("max")), 0);
    }
    const QJsonObject relative = testCase.value(QStringLiteral("relative")).toObject();
    limits.lo = integral(relative.value(QStringLiteral("lo")), 0);
    limits.hi = integral(relative.value(QStringLiteral("hi")), 0);
    limits.centre = integral(relative.value(QStringLiteral("centre")), 0);
    limits.slope = relative.value(QStringLiteral("slope")).toDouble(0);
    // One positive side is enough; renderHistogram() then looks at each side on its own.
    limits.hasRelative = limits.lo > 0 || limits.hi > 0;
    return limits;
}

QList<ServiceTestResultDialog::HistogramEntry> readChannels(const QJsonObject& testCase)
{
    QList<ServiceTestResultDialog::HistogramEntry> entries;
    for (const QJsonValue& value : testCase.value(QStringLiteral("channels")).toArray()) {
        const QJsonObject channel = value.toObject();
        ServiceTestResultDialog::HistogramEntry entry;
        entry.index = integral(channel.value(QStringLiteral("index")), 0);
        entry.value = integral(channel.value(QStringLiteral("value")), 0);
        // A channel without a readable "passed" counts as failed, so damaged data shows up in red
        // instead of passing unseen.
        entry.passed = channel.value(QStringLiteral("passed")).toBool(false);
        entry.waived = channel.value(QStringLiteral("waived")).toBool(false);
        entries << entry;
    }
    return entries;
}

} // namespace

ServiceTestResultDialog::ServiceTestResultDialog(QWidget* parent)
    : ServiceTestResultDialog(QString::fromUtf8(c_Title), c_Type, parent)
{
}

ServiceTestResultDialog::ServiceTestResultDialog(const QString& title, QWidget* parent)
    : ServiceTestResultDialog(title, c_Type, parent)
{
}

ServiceTestResultDialog::ServiceTestResultDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    m_passIcon = style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(20, 20, QIcon::Normal);
    m_failIcon = style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(20, 20, QIcon::Normal);
    setObjectName(title);
    // artifactFile() builds its paths from this, so it must be set before the first row is
    // selected at the end of the constructor.
    m_bundleDir = ServiceTestManager::getLastBundleDir();
    QString error;
    if (!loadResults(error)) {
        // Without results the dialog holds the error alone: the list, the details and the export
        // button are not created, and none of the signals below is connected.
        makeErrorDialog(true, error);
        return;
    }
    int failed = 0;
    for (const TestResult& result : m_results)
        failed += hasPassed(result) ? 0 : 1;

    auto* layout = new QVBoxLayout;
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(m_runInfo, this));
    header->addWidget(new QLabel(failed ? QStringLiteral("%1 of %2 tests failed").arg(failed).arg(m_results.size())
                                        : QStringLiteral("All tests passed"),
                                 this));
    auto* verdictIcon = new QLabel(this);
    verdictIcon->setObjectName(QStringLiteral("VerdictIcon"));
    verdictIcon->setPixmap(failed ? m_failIcon : m_passIcon);
    header->addWidget(verdictIcon);
    header->addStretch();
    layout->addLayout(header);

    auto* body = new QHBoxLayout;
    m_testList = new BaseListWidget(this);
    m_details = new BaseTextEdit(this);
    m_imageStrip = new QLabel(this);
    m_imageStrip->setObjectName(QStringLiteral("ImageStrip"));
    m_imageStrip->hide();
    body->addWidget(m_testList);
    auto* column = new QVBoxLayout;
    column->addWidget(m_details, 3);
    column->addWidget(m_imageStrip, 0, Qt::AlignHCenter);
    body->addLayout(column, 1);
    layout->addLayout(body);
    m_exportButton = new BasePushButton(QStringLiteral("Export to USB"), this);
    layout->addWidget(m_exportButton);

    connect(m_exportButton, &QPushButton::clicked, this, &ServiceTestResultDialog::handleExportButtonClicked);
    // The signal connected next reports later changes, so the button's first state has to be asked
    // for here.
    m_exportButton->setEnabled(UsbUtil::isUsbAttached());
    // The shell relays the stick watcher's reports here.
    connect(UpdateServices::Instance(), &UpdateServices::usbStateChanged, this,
            &ServiceTestResultDialog::handleUsbStateChanged);

    m_testList->setStyleSheet(QStringLiteral(
        "QListWidget { outline: none; }QListWidget::item:selected:active { background: #ff732d; color: #000; }"
        "QListWidget::item:selected:!active { background: #4d4d4d; color: #fff; border: 1px solid #ff732d; }"));
    // Row i must stay m_results[i], since handleTestSelected() uses the row as the index; sorting
    // the list would show the wrong test.
    for (const TestResult& result : m_results)
        new QListWidgetItem(QIcon(hasPassed(result) ? m_passIcon : m_failIcon), result.label, m_testList);
    // Measured once the rows are in, as the width follows the longest label.
    m_testList->setFixedWidth(m_testList->sizeHintForColumn(0) + 2 * m_testList->frameWidth() + 16);

    m_details->setReadOnly(true);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_details->setFont(mono);
    m_details->setLineWrapMode(QTextEdit::NoWrap);

    setTabOrder(m_testList, m_details);
    setTabOrder(m_details, m_exportButton);
    connect(m_testList, &QListWidget::currentRowChanged, this, &ServiceTestResultDialog::handleTestSelected);
    addToContentLayout(layout);

    // Opens on the first failed test, or on row 0 when all passed; loadResults() has made sure
    // there is at least one. With pass, fail, fail this is row 1. The signal is connected before
    // setCurrentRow(), which thereby fills the details through handleTestSelected().
    int first = 0;
    for (int i = 0; i < m_results.size(); ++i)
        if (!hasPassed(m_results[i])) {
            first = i;
            break;
        }
    m_testList->setCurrentRow(first);
}

// A timed-out test fails whatever its exit code. An exit code missing from the file was read as -1
// and fails too.
bool ServiceTestResultDialog::hasPassed(const TestResult& result)
{
    return !result.timedOut && result.exitCode == 0;
}

// "PASS" comes out exactly when hasPassed() is true, so the text and the icon agree.
QString ServiceTestResultDialog::getVerdictText(const TestResult& result)
{
    if (result.timedOut)
        return QStringLiteral("TIMEOUT");
    return result.exitCode == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

// Tilts a limit along the channels around the middle one, in proportion to the limit's share of
// the centre value. With limit 100, centre 200, slope 2 and 9 channels, the middle channel 4 keeps
// 100, channel 0 gets 100 + 0.5 * 2 * -4 = 96 and channel 8 gets 104. Without a slope, a positive
// centre or a second channel the limit stays flat, which also keeps the division from meeting a
// zero centre.
int ServiceTestResultDialog::getRelLimitAt(const HistogramLimits& limits, int limit, int channel, int count)
{
    if (limits.slope == 0 || limits.centre <= 0 || count <= 1)
        return limit;
    const double d = limit + (double(limit) / limits.centre) * limits.slope * (channel - (count - 1) / 2.0);
    // Rounds halves upwards, for negative values as well.
    return int(std::floor(d + 0.5));
}

// exportBaseName() compares with this same "N/A" to recognise a missing serial number, so the two
// texts must stay equal.
QString ServiceTestResultDialog::getVersionValue(SettingKey name)
{
    Settings* settings = Settings::Instance();
    if (!settings->contains(name))
        return QStringLiteral("N/A");
    return settings->get(name).toString();
}

QString ServiceTestResultDialog::exportBaseName(const QString& serial, const QString& startedAt)
{
    // The stamp is the start of the run, so exporting the same run again gives the same names and
    // replaces the earlier files. If the start time cannot be read, the current time stands in and
    // each export gets names of its own.
    const QDateTime started = QDateTime::fromString(startedAt, Qt::ISODate);
    const QString stamp =
        (started.isValid() ? started : QDateTime::currentDateTime()).toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString cleanSerial = serial == QLatin1String("N/A") ? QString() : serial;
    // The serial becomes part of a file name: "QX 12/7" turns into "QX127", so a slash in it
    // cannot lead into another directory. If nothing is left, the name goes without a serial.
    cleanSerial.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")));
    if (cleanSerial.isEmpty())
        return QStringLiteral("service-test-run-%1").arg(stamp);
    return QStringLiteral("service-test-run-%1-%2").arg(cleanSerial, stamp);
}

// The maintenance image writes the names, but a bundle may also come from a
// stick or a damaged file system: nothing outside the bundle is read for it.
QString ServiceTestResultDialog::artifactFile(const QString& name) const
{
    // A null return means the name is refused. A name that is merely missing on disk still gives a
    // path, so callers test for the file or for a failed open themselves.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    // Compares whole path parts: "a/../b" is refused, while "a..b" is an ordinary name.
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return QString();
    const QString bundle = Quellmar::rootPath(m_bundleDir);
    const QString file = bundle + QLatin1Char('/') + name;
    const QFileInfo info(file);
    // The test on the name does not see symbolic links, so an existing file is compared by its
    // resolved path. The bundle is resolved too, as its own path may run through a link.
    if (info.exists()) {
        const QString realBundle = QFileInfo(bundle).canonicalFilePath();
        const QString real = info.canonicalFilePath();
        // The slash after the bundle path matters: without it "/r/last.previous/a.bmp" would count
        // as lying inside "/r/last".
        if (realBundle.isEmpty() || !real.startsWith(realBundle + QLatin1Char('/'))) {
            LOGW << "Service-test artifact " << name << " lies outside its bundle; not read";
            return QString();
        }
    }
    return file;
}

QString ServiceTestResultDialog::getReportArtifactPath(const TestResult& result) const
{
    // The first matching name decides; if artifactFile() refuses it, later ones are not tried.
    for (const QString& name : result.artifacts)
        if (name.endsWith(QLatin1String("-report.json")))
            return artifactFile(name);
    return QString();
}

bool ServiceTestResultDialog::loadResults(QString& error)
{
    const QString path = Quellmar::rootPath(ServiceTestManager::getResultJsonPath());
    // Tested apart from the parsing, so that a unit with no run yet gets a different message from
    // one with a damaged file.
    if (!QFileInfo(path).isFile()) {
        error = QStringLiteral("No service test results available.");
        return false;
    }
    QJsonObject json;
    QJsonParseError parseError{};
    if (!JsonFile::readJsonFile(path, json, &parseError)) {
        error = QStringLiteral("Service test results are unreadable.\n%1").arg(parseError.errorString());
        return false;
    }
    QHash<QString, ServiceTestDef> definitions;
    // Definitions only improve the display. A test whose id is no longer defined keeps the label
    // from the results and has no description.
    for (const ServiceTestDef& def : ServiceTests::loadDefinitions(nullptr))
        definitions.insert(def.id, def);
    const QString definitionsError = json.value(QStringLiteral("definitionsError")).toString();
    for (const QJsonValue& value : json.value(QStringLiteral("tests")).toArray()) {
        const QJsonObject test = value.toObject();
        TestResult result;
        result.index = integral(test.value(QStringLiteral("index")), -1);
        result.id = test.value(QStringLiteral("id")).toString();
        result.label = test.value(QStringLiteral("label")).toString();
        result.cmd = test.value(QStringLiteral("cmd")).toString();
        // A missing exit code must not read as 0, which would turn a damaged entry into a passed
        // test.
        result.exitCode = integral(test.value(QStringLiteral("exitCode")), -1);
        result.durationMs = integral(test.value(QStringLiteral("durationMs")), 0);
        result.timedOut = test.value(QStringLiteral("timedOut")).toBool(false);
        result.stdout = test.value(QStringLiteral("stdout")).toString();
        result.stderr = test.value(QStringLiteral("stderr")).toString();
        for (const QJsonValue& artifact : test.value(QStringLiteral("artifacts")).toArray())
            result.artifacts << artifact.toString();
        const auto def = definitions.constFind(result.id);
        if (def != definitions.constEnd()) {
            // The current definition supplies the description, and its label wins over the
            // recorded one unless it is empty.
            result.description = def->description;
            if (!def->label.isEmpty())
                result.label = def->label;
        }
        m_results << result;
    }
    if (m_results.isEmpty()) {
        // An error in the definitions is fatal only when no test ran; with results present it
        // becomes a warning in the run line below.
        error = definitionsError.isEmpty() ? QStringLiteral("The service test run produced no results.")
                                           : QStringLiteral("The service test run failed:\n%1").arg(definitionsError);
        return false;
    }
    m_startedAt = json.value(QStringLiteral("startedAt")).toString();
    m_maintenanceVersion = json.value(QStringLiteral("maintenanceVersion")).toString();
    // The arg() with two strings fills both places in one pass, so a "%2" inside the first text is
    // not taken for a place.
    m_runInfo =
        QStringLiteral("Run at %1%2")
            .arg(m_startedAt,
                 definitionsError.isEmpty() ? QString() : QStringLiteral("\nWarning: %1").arg(definitionsError));
    return true;
}

void ServiceTestResultDialog::handleTestSelected(int row)
{
    // The list reports row -1 when it has no current item.
    if (row < 0 || row >= m_results.size())
        return;
    const TestResult& result = m_results[row];
    // The histograms are registered with the document passed in, so it must be the same one that
    // receives the HTML. Width 0 shows them in their own size.
    m_details->setHtml(buildTestHtml(m_details->document(), result, row, 0, false));
    m_imageStrip->hide();
    QList<QImage> images;
    QStringList names;
    for (const QString& name : result.artifacts) {
        const QString file = artifactFile(name);
        if (file.isNull() || !file.endsWith(QLatin1String(".bmp")) || !QFileInfo::exists(file))
            continue;
        QImage image(file);
        if (image.isNull())
            continue;
        // Both lists grow together and only for an image that loaded, so that names[i] remains the
        // caption of images[i].
        images << image;
        names << QFileInfo(file).completeBaseName();
    }
    if (images.isEmpty())
        return;
    QFont font = m_imageStrip->font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // A single image goes without a caption, and the strip then gets no room for one.
    const int captionHeight = images.size() > 1 ? metrics.height() + 4 : 0;
    int width = 0;
    int tallest = 0;
    for (const QImage& image : images) {
        width += image.width();
        tallest = qMax(tallest, image.height());
    }
    // The gaps lie between images only: widths 100 and 60 give 168, with the second image drawn at
    // x 108 and ending exactly at the edge.
    width += 8 * (images.size() - 1);
    QImage strip(width, tallest + captionHeight, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the gaps and the space under shorter images have to
    // be filled.
    strip.fill(Qt::black);
    QPainter painter(&strip);
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#dddddd")));
    int x = 0;
    for (int i = 0; i < images.size(); ++i) {
        painter.drawImage(x, 0, images[i]);
        if (images.size() > 1)
            painter.drawText(QRect(x, tallest, images[i].width(), captionHeight), Qt::AlignCenter, names[i]);
        x += images[i].width() + 8;
    }
    // The painter has to let go of the strip before it is turned into a pixmap.
    painter.end();
    // Fast scaling repeats pixels instead of blending them, so small bitmaps stay sharp when
    // enlarged.
    m_imageStrip->setPixmap(QPixmap::fromImage(strip).scaledToWidth(c_StripWidth, Qt::FastTransformation));
    m_imageStrip->show();
}

void ServiceTestResultDialog::handleUsbStateChanged(bool attached)
{
    // An error dialog has no export button.
    if (m_exportButton)
        m_exportButton->setEnabled(attached);
}

// ---- Rendering -------------------------------------------------------------

QString ServiceTestResultDialog::buildTestHtml(QTextDocument* document, const TestResult& result, int testNumber,
                                               int imageWidth, bool print) const
{
    // The command is filled in by an arg() call of its own; in the chain below, a "%2" inside it
    // would be replaced by the exit code.
    const QString header = QStringLiteral("Command:  %1\n").arg(result.cmd) +
        QStringLiteral("Verdict:  %1 (exit code %2, %3 ms%4)\n")
            .arg(getVerdictText(result))
            .arg(result.exitCode)
            .arg(result.durationMs)
            .arg(result.timedOut ? QStringLiteral(", timed out") : QString()) +
        QStringLiteral("\n");
    // On screen the font comes from the text widget; the PDF's document has no such widget, so the
    // style has to carry it.
    const QString extra = print ? QStringLiteral(" font-family:monospace; font-size:7pt;") : QString();
    QString html = QStringLiteral("<div style=\"white-space:pre;") + extra + QStringLiteral("\">");
    if (!result.description.isEmpty())
        html += QStringLiteral("<b>") + escaped(result.description) + QStringLiteral("</b>\n\n");
    // Command output may contain "<" or "&", which would be read as markup if not escaped. Line
    // breaks need no tag, since the surrounding div keeps white space as it is.
    html += escaped(header) + escaped(result.stdout);
    const QString report = getReportArtifactPath(result);
    if (!report.isEmpty()) {
        bool ok = false;
        const QByteArray bytes = readWhole(report, &ok);
        // A report that cannot be opened or is empty leaves the output without histograms; one
        // that cannot be parsed leaves a note from formatReport() instead.
        if (ok && !bytes.isEmpty())
            html += formatReport(document, bytes, testNumber, imageWidth, print);
    }
    html += QStringLiteral("</div>");
    // Error output gets a block of its own. In print it may wrap, as paper cannot be scrolled
    // sideways; the screen keeps long lines whole.
    if (!result.stderr.isEmpty())
        html += QStringLiteral("<div style=\"white-space:%1;%2 color:#ff5555;\">")
                    .arg(print ? QStringLiteral("pre-wrap") : QStringLiteral("pre"), extra) +
            escaped(result.stderr) + QStringLiteral("</div>");
    return html;
}

// Turns each case of a report into a histogram, or into its bold label alone when it lists no
// channels. The result goes inside the div opened by buildTestHtml() and relies on it for its line
// breaks.
QString ServiceTestResultDialog::formatReport(QTextDocument* document, const QByteArray& report, int testNumber,
                                              int imageWidth, bool print) const
{
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(report, &parseError);
    if (!json.isObject())
        return escaped(QStringLiteral("(could not read the test report: %1)").arg(parseError.errorString()));
    int caseNumber = 0;
    QString html;
    for (const QJsonValue& value : json.object().value(QStringLiteral("cases")).toArray()) {
        const QJsonObject testCase = value.toObject();
        const QString label = testCase.value(QStringLiteral("label")).toString();
        const QList<HistogramEntry> entries = readChannels(testCase);
        if (entries.isEmpty()) {
            html += QStringLiteral("<b>") + escaped(label) + QStringLiteral("</b>\n");
        } else {
            // The test and case numbers make the image name unique within a document, such as
            // "svc-hist-2-0" for the first histogram of the third test. The PDF needs this, as it
            // holds all tests in one document.
            appendHistogramHtml(document, html, label, entries, readLimits(testCase),
                                QStringLiteral("svc-hist-%1-%2").arg(testNumber).arg(caseNumber), imageWidth, print);
            ++caseNumber;
        }
        html += QStringLiteral("\n");
    }
    return html;
}

void ServiceTestResultDialog::appendHistogramHtml(QTextDocument* document, QString& html, const QString& title,
                                                  const QList<HistogramEntry>& entries, const HistogramLimits& limits,
                                                  const QString& name, int imageWidth, bool print)
{
    // The document finds the image by this name when it meets the img tag, so both have to use the
    // same text.
    document->addResource(QTextDocument::ImageResource, QUrl(name), renderHistogram(title, entries, limits, print));
    // With a width given, the height keeps the proportions: 620 gives 620 * 262 / 900 = 180.
    if (imageWidth < 1)
        html += QStringLiteral("<img src=\"%1\">\n").arg(name);
    else
        html += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\">\n")
                    .arg(name)
                    .arg(imageWidth)
                    .arg(imageWidth * c_HistHeight / c_HistWidth);
    // Lists each failed channel under the plot, waived ones in orange. The number is padded to
    // three places, so 7 and 12 line up in the monospaced text.
    for (const HistogramEntry& entry : entries) {
        if (entry.passed)
            continue;
        if (entry.waived)
            html += QStringLiteral("<span style=\"color:#ff9800;\">%1: %2 FAILED (waived)</span>\n")
                        .arg(entry.index, 3)
                        .arg(entry.value);
        else
            html += QStringLiteral("<span style=\"color:#ff5555;\">%1: %2 FAILED</span>\n")
                        .arg(entry.index, 3)
                        .arg(entry.value);
    }
}

QImage ServiceTestResultDialog::renderHistogram(const QString& title, const QList<HistogramEntry>& entries,
                                                const HistogramLimits& limits, bool print)
{
    const int n = entries.size();
    const auto rel = [&limits, n](int v, int i) { return getRelLimitAt(limits, v, i, n); };
    // The lower relative line is drawn only where it is stricter than the window. It is straight,
    // so its higher end decides: with a window minimum of 50, ends at 40 and 48 draw nothing,
    // while ends at 45 and 55 draw the line. The upper line mirrors this with its lower end.
    const bool lower = limits.hasRelative && limits.lo > 0 &&
        (!limits.hasWindow || limits.windowMin < qMax(rel(limits.lo, 0), rel(limits.lo, n - 1)));
    const bool upper = limits.hasRelative && limits.hi >= 1 && limits.hi <= 999999 &&
        (!limits.hasWindow || limits.windowMax > qMin(rel(limits.hi, 0), rel(limits.hi, n - 1)));
    // Starting at 1 keeps the scale above zero even when all values are 0.
    int top = 1;
    for (const HistogramEntry& entry : entries)
        top = qMax(top, entry.value);
    // With a window the upper relative line is clamped to windowMax further down, so its own
    // height matters for the scale only without one.
    if (limits.hasWindow)
        top = qMax(top, limits.windowMax);
    else if (upper)
        top = qMax(top, qMax(rel(limits.hi, 0), rel(limits.hi, n - 1)));
    // 64-bit products: a value times 212 may leave the 32-bit range.
    const qint64 scale = qint64(top) + top / 20;
    // The scale leaves a twentieth of headroom: a largest value of 1000 gives 1050, so 1000 is
    // drawn 1000 * 212 / 1050 = 201 pixels high.
    const auto h = [scale](qint64 v) { return int(v * c_BarScale / scale); };

    const QColor text(print ? QStringLiteral("#404040") : QStringLiteral("#dddddd"));
    const QColor relative(print ? QStringLiteral("#0d2f8c") : QStringLiteral("#6aa8ff"));
    QImage image(c_HistWidth, c_HistHeight, QImage::Format_ARGB32);
    // Transparent, so the page or the widget shows through; that is why the text and line colours
    // depend on print.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    if (!title.isEmpty()) {
        QFont bold = font;
        bold.setPixelSize(15);
        bold.setWeight(75);
        painter.setFont(bold);
        painter.setPen(text);
        painter.drawText(QPoint(c_PlotLeft, QFontMetrics(bold).ascent() + 2), title);
        painter.setFont(font);
    }
    const QFontMetrics metrics(font);
    for (int i = 0; i < n; ++i) {
        // Both edges are computed from the whole width, so rounding does not add up. With 64
        // channels the first bars start at 8, 21 and 35 and are 12 and 13 pixels wide, one pixel
        // apart; a fixed step of 13 would leave 52 pixels unused at the right.
        const int left = c_PlotLeft + i * c_PlotWidth / n;
        const int next = c_PlotLeft + (i + 1) * c_PlotWidth / n;
        const int width = qMax(next - left - 1, 1);
        // At least one pixel, so that a channel with value 0 still shows its colour.
        const int height = qMax(h(entries[i].value), 1);
        const QColor colour = entries[i].passed ? QColor(QStringLiteral("#4d9e4d"))
            : entries[i].waived                 ? QColor(QStringLiteral("#ff9800"))
                                                : QColor(QStringLiteral("#ff5555"));
        painter.fillRect(QRect(left, c_Baseline - height, width, height), colour);
    }
    painter.setPen(text);
    painter.drawLine(c_PlotLeft, c_Baseline, c_PlotLeft + c_PlotWidth, c_Baseline);
    // Numbers every fourth bar to leave room for the text. The position follows the order in the
    // list, while the number shown is the channel's own index.
    for (int i = 0; i < n; i += 4) {
        const int x = c_PlotLeft + i * c_PlotWidth / n + (c_PlotWidth / n) / 2;
        painter.drawLine(x, c_Baseline, x, c_Baseline + 4);
        const QString label = QString::number(entries[i].index);
        painter.drawText(QPoint(x - metrics.horizontalAdvance(label) / 2, 258), label);
    }
    // A label above its line unless that would reach into the title band.
    const auto labelBaseline = [&metrics](int y) {
        // With an ascent of 11, a line at y 60 gets its text at 56; for a line at 40 the text
        // would start at 25, so it moves below to 55.
        return y - 4 - metrics.ascent() <= 29 ? y + metrics.ascent() + 4 : y - 4;
    };
    if (limits.hasWindow) {
        for (const int v : {limits.windowMin, limits.windowMax}) {
            const int y = c_Baseline - h(v);
            painter.setPen(QPen(QColor(QStringLiteral("#ff732d")), 1, Qt::DashLine));
            painter.drawLine(c_PlotLeft, y, c_PlotLeft + c_PlotWidth, y);
            painter.setPen(text);
            const QString label = QString::number(v);
            // Window values end at the right edge and relative ones start at the left, which keeps
            // the two kinds of label apart.
            painter.drawText(QPoint(888 - metrics.horizontalAdvance(label), labelBaseline(y)), label);
        }
    }
    const auto drawRelative = [&](int v, bool isLower) {
        int a = rel(v, 0);
        int b = rel(v, n - 1);
        // Only the ends are clamped to the window and the line between them stays straight: 45 to
        // 55 with a window minimum of 50 is drawn from 50 to 55.
        if (limits.hasWindow && isLower) {
            a = qMax(a, limits.windowMin);
            b = qMax(b, limits.windowMin);
        } else if (limits.hasWindow) {
            a = qMin(a, limits.windowMax);
            b = qMin(b, limits.windowMax);
        }
        painter.setPen(QPen(relative, 1, Qt::DotLine));
        painter.drawLine(c_PlotLeft, c_Baseline - h(a), c_PlotLeft + c_PlotWidth, c_Baseline - h(b));
        painter.setPen(relative);
        // The label gives the limit as configured, not the tilted height of the line's left end.
        painter.drawText(QPoint(12, labelBaseline(c_Baseline - h(a))), QString::number(v));
    };
    if (lower)
        drawRelative(limits.lo, true);
    if (upper)
        drawRelative(limits.hi, false);
    // The image is handed out only after the painter has let go of it.
    painter.end();
    return image;
}

// ---- Export ----------------------------------------------------------------

void ServiceTestResultDialog::handleExportButtonClicked()
{
    const QString mount = UsbUtil::getUsbMountPoint();
    if (mount.isNull()) {
        StaticMessageBox::showCritical(
            QStringLiteral("Export Failed"),
            QStringLiteral("No USB drive found.\nPlug a USB drive into the unit and try again."), this,
            StaticMessageBox::Ok);
        return;
    }
    const QString base = exportBaseName(getVersionValue(SettingName::SerialNumber), m_startedAt);
    const QString json = QDir(mount).absoluteFilePath(base + QStringLiteral(".json"));
    const QString pdf = QDir(mount).absoluteFilePath(base + QStringLiteral(".pdf"));
    // writePdf() judges its success by the file it finds, so an older export under the same name
    // has to go first. A failed removal is logged and the export carries on.
    for (const QString& target : {json, pdf})
        if (QFileInfo::exists(target) && !QFile::remove(target))
            LOGE << "failed to remove existing " << target;

    auto* progress = new StaticMessageBox(StaticMessageBox::NoIcon, QStringLiteral("Export"),
                                          QStringLiteral("Writing results to USB, please wait..."),
                                          StaticMessageBox::NoButton, StaticMessageBox::NoButton, this);
    progress->setModal(true);
    progress->show();
    // The writing below blocks the event loop, so the box has to be painted now. User input is
    // held back, so a second click on the export button cannot start another export inside this
    // one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Both are tried before either result is looked at, so a failed JSON does not cost the user
    // the PDF.
    const bool jsonWritten = writeResultJson(json);
    const bool pdfWritten = writePdf(pdf);
    // The wait cursor and the progress box go before the outcome is shown, as the boxes below wait
    // for the user.
    QApplication::restoreOverrideCursor();
    progress->close();
    progress->deleteLater();

    if (!jsonWritten)
        LOGE << "failed to write result json to " << json;
    if (!pdfWritten)
        LOGE << "failed to write pdf report to " << pdf;
    // One message for each of the four outcomes. A missing PDF makes the export incomplete; a
    // missing JSON makes it failed, even if the PDF was written.
    if (jsonWritten && pdfWritten)
        StaticMessageBox::showInformation(QStringLiteral("Export Complete"),
                                          QStringLiteral("Results exported to\n%1\n%2").arg(json, pdf), this,
                                          StaticMessageBox::Ok);
    else if (jsonWritten)
        StaticMessageBox::showCritical(
            QStringLiteral("Export Incomplete"),
            QStringLiteral("Results exported to\n%1\nbut writing the PDF report failed.").arg(json), this,
            StaticMessageBox::Ok);
    else if (pdfWritten)
        StaticMessageBox::showCritical(QStringLiteral("Export Failed"),
                                       QStringLiteral("The PDF report was written to\n%1\nbut writing the "
                                                      "machine-readable results JSON failed.")
                                           .arg(pdf),
                                       this, StaticMessageBox::Ok);
    else
        StaticMessageBox::showCritical(QStringLiteral("Export Failed"),
                                       QStringLiteral("Failed to write the results to\n%1").arg(mount), this,
                                       StaticMessageBox::Ok);
}

// Works on the file and not on m_results, so fields the dialog does not read reach the export as
// well. Report artifacts are embedded in their test, which makes the exported file complete
// without the bundle.
bool ServiceTestResultDialog::writeResultJson(const QString& path)
{
    QFile source(Quellmar::rootPath(ServiceTestManager::getResultJsonPath()));
    if (!source.open(QIODevice::ReadOnly)) {
        LOGE << "failed to open result json " << source.fileName();
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument parsed = QJsonDocument::fromJson(source.readAll(), &parseError);
    source.close();
    if (parseError.error != QJsonParseError::NoError || !parsed.isObject()) {
        LOGE << "failed to parse result json: " << parseError.errorString();
        return false;
    }
    QJsonObject top = parsed.object();
    QJsonArray tests = top.value(QStringLiteral("tests")).toArray();
    for (int i = 0; i < tests.size(); ++i) {
        // The JSON classes hand out copies, so the changed test has to be put back into the array
        // and the array into the top object, or the embedded reports would be lost.
        QJsonObject test = tests.at(i).toObject();
        for (const QJsonValue& value : test.value(QStringLiteral("artifacts")).toArray()) {
            const QString name = value.toString();
            if (QFileInfo(name).suffix() != QLatin1String("json"))
                continue;
            const QString file = artifactFile(name);
            QFile artifact(file);
            // The null test comes first, so a refused name is not opened. A report that cannot be
            // embedded is logged and skipped without failing the export.
            if (file.isNull() || !artifact.open(QIODevice::ReadOnly)) {
                LOGE << "report artifact not found, not embedded: " << m_bundleDir + QLatin1Char('/') + name;
                continue;
            }
            QJsonParseError artifactError{};
            const QJsonDocument report = QJsonDocument::fromJson(artifact.readAll(), &artifactError);
            artifact.close();
            if (!report.isObject()) {
                LOGE << "report artifact is not a JSON object, not embedded: " << file << " ("
                     << artifactError.errorString() << ")";
                continue;
            }
            // The key is the file name without its directory: "noise/a-report.json" becomes
            // "a-report.json" next to "exitCode". Of two artifacts with the same file name, the
            // later one stays.
            test.insert(QFileInfo(name).fileName(), report.object());
        }
        tests.replace(i, test);
    }
    top.insert(QStringLiteral("tests"), tests);
    // Written aside and renamed over the name once all of it is on the
    // stick: a full or pulled stick is a failed export, not a cut file.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOGE << "failed to open " << path << " for writing";
        return false;
    }
    const QByteArray text = QJsonDocument(top).toJson(QJsonDocument::Indented);
    // A short write counts as a failure; cancelling drops the temporary file and leaves the target
    // name untouched.
    if (target.write(text) != text.size()) {
        LOGE << "failed to write " << path << ": " << target.errorString();
        target.cancelWriting();
        return false;
    }
    if (!target.commit()) {
        LOGE << "failed to write " << path << ": " << target.errorString();
        return false;
    }
    return true;
}

// Knows a single label and returns an empty text for others. Without the EEPROM object, or when
// reading it fails, the runtime is "N/A".
QString ServiceTestResultDialog::systemInfoValue(const QString& label) const
{
    if (label == QLatin1String("Total Runtime")) {
        QString text;
        Eeprom* eeprom = UpdateServices::Instance()->eeprom();
        return eeprom && eeprom->getTotalRuntime(text) ? text : QStringLiteral("N/A");
    }
    return QString();
}

bool ServiceTestResultDialog::writePdf(const QString& path)
{
    {
        // The inner block ends the writer's life before the file is looked at, so the check below
        // sees the finished file.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("Service Test Results"));
        int failed = 0;
        for (const TestResult& result : m_results)
            failed += hasPassed(result) ? 0 : 1;
        QTextDocument document;
        QString html = QStringLiteral("<h1>Service Test Report</h1>");
        // Escaped first and given its line breaks afterwards; the other way round the <br> tags
        // would be printed as text.
        html += QStringLiteral("<p>") + escaped(m_runInfo).replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
            QStringLiteral("<br>") +
            (failed ? QStringLiteral("%1 of %2 tests failed").arg(failed).arg(m_results.size())
                    : QStringLiteral("All tests passed")) +
            QStringLiteral("</p>");
        const QList<QPair<QString, QString>> rows{
            {QStringLiteral("Model ID"), getVersionValue(SettingName::ModelID)},
            {QStringLiteral("Probe Type"), getVersionValue(SettingName::ProbeName)},
            {QStringLiteral("Serial Number"), getVersionValue(SettingName::SerialNumber)},
            {QStringLiteral("Manufacture Number"), getVersionValue(SettingName::ManufactureID)},
            {QStringLiteral("Firmware Version"),
             QStringLiteral("%1 (%2)").arg(getVersionValue(SettingName::QuellmarVersion),
                                           getVersionValue(SettingName::QuellmarGitHash))},
            {QStringLiteral("Maintenance Version"),
             m_maintenanceVersion.isEmpty() ? QStringLiteral("N/A") : m_maintenanceVersion},
            {QStringLiteral("Build Date"), getVersionValue(SettingName::BuildTimeStamp)},
            {QStringLiteral("FPGA Build"), getVersionValue(SettingName::FpgaVersion)},
            {QStringLiteral("Hardware Revision"), getVersionValue(SettingName::HardwareRev)},
            {QStringLiteral("Total Runtime"), systemInfoValue(QStringLiteral("Total Runtime"))}};
        html += QStringLiteral("<h2>System Information</h2><table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">");
        for (const auto& row : rows)
            html += QStringLiteral("<tr><td><b>%1:</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                        .arg(escaped(row.first), escaped(row.second));
        html += QStringLiteral("</table>");
        html += QStringLiteral("<h2>Test Results</h2><table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                               "<th>Test</th><th>Duration</th><th>Result</th></tr>");
        for (const TestResult& result : m_results)
            html += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2 ms</td><td align=\"center\"><span "
                                   "style=\"color:%3;\">%4</span></td></tr>")
                        .arg(escaped(result.label))
                        .arg(result.durationMs)
                        .arg(hasPassed(result) ? QStringLiteral("#2e7d32") : QStringLiteral("#c62828"),
                             getVerdictText(result));
        html += QStringLiteral("</table>");
        for (int i = 0; i < m_results.size(); ++i) {
            const TestResult& result = m_results[i];
            // A test with artifacts or more than 40 line breaks of output starts on a new page;
            // short ones follow one another.
            const bool pageBreak = !result.artifacts.isEmpty() || result.stdout.count(QLatin1Char('\n')) > 40;
            html += QStringLiteral("<h2%1>%2 - %3</h2>")
                        .arg(pageBreak ? QStringLiteral(" style=\"page-break-before:always;\"") : QString(),
                             escaped(result.label), getVerdictText(result));
            // Rendered anew for the PDF, in the print colours and with the image names registered
            // in this document.
            html += buildTestHtml(&document, result, i, c_PdfImageWidth, true);
            for (int j = 0; j < result.artifacts.size(); ++j) {
                const QString file = artifactFile(result.artifacts[j]);
                if (file.isNull() || !file.endsWith(QLatin1String(".bmp")) || !QFileInfo::exists(file))
                    continue;
                const QImage image(file);
                if (image.isNull())
                    continue;
                // Named by the test and the artifact's place in its list, so names stay unique
                // even when some artifacts are skipped.
                const QString name = QStringLiteral("svc-art-%1-%2").arg(i).arg(j);
                document.addResource(QTextDocument::ImageResource, QUrl(name), image);
                // Shrinks wide images but does not enlarge small ones: 1240 by 800 becomes 620 by
                // 400, while 300 by 200 stays. A loaded image has a width above 0, so the division
                // holds.
                const int w = qMin(image.width(), c_PdfImageWidth);
                const int h = int(qint64(w) * image.height() / image.width());
                html += QStringLiteral("<p>%1<br><img src=\"%2\" width=\"%3\" height=\"%4\"></p>")
                            .arg(escaped(QFileInfo(file).completeBaseName()), name)
                            .arg(w)
                            .arg(h);
            }
        }
        // Set only now, when the HTML is complete and its images are registered with the document.
        document.setHtml(html);
        document.print(&writer);
    }
    // QTextDocument::print() returns no status, so an existing file with content counts as
    // success.
    const QFileInfo written(path);
    return written.exists() && written.size() > 0;
}
