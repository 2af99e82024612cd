/*
 * Shows a folder of HTML help pages in a text browser, with a topic list and Previous and Next
 * controls that all lead to navigateToPage(). The constructor first reads the emphasis file and
 * the raw page texts; if either fails, an error page without a browser remains. A page is expanded
 * when it is first shown: processIncludes() pastes in shared fragments, then resolveImages()
 * renders the pictures, registers them with the browser's document and rewrites their tags, and
 * the result replaces the raw text. On the PRO model the controls are actions pushed onto the main
 * window's button bar, which done() takes off again; otherwise they are buttons in the page.
 */
#include "settingsdialogs/HelpDialog.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "input/BaseComboBox.h"
#include "input/Notices.h"
#include "models/BaseModel.h"
#include "settingsdialogs/SettingsDialogServices.h"
#include "utilities/JsonFile.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/GridNavigationController.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "widgets/SvgHighlightRenderer.h"

#include <QAction>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

const QRegularExpression& titlePattern()
{
    // The lazy group stops at the first closing tag, and the dot also matches line breaks, so a
    // title may run over several lines.
    static const QRegularExpression pattern(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression& includePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\{\\{INCLUDE:([^}]+)\\}\\}"));
    return pattern;
}

const QRegularExpression& imageTagPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& widthPattern()
{
    // Only a double-quoted value matches, the same form attribute() reads: width=40 without quotes
    // counts as no width and stays in the tag as written.
    static const QRegularExpression pattern(QStringLiteral("\\bwidth\\s*=\\s*\"[^\"]*\""),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& heightPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\bheight\\s*=\\s*\"[^\"]*\""),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Cuts at the first NUL byte before decoding, so nothing behind it reaches a page; text without
// one is decoded whole.
QString textUpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// The value of a double-quoted attribute of a tag; empty when absent.
QString attribute(const QString& tag, const QString& name)
{
    const QRegularExpression pattern(QStringLiteral("\\b%1\\s*=\\s*\"([^\"]*)\"").arg(name),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(tag);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Zero stands for absent, empty or not a plain decimal number: "40" gives 40, "50%" gives 0, which
// renderRasterImage() takes as no size asked for.
int numberAttribute(const QString& tag, const QString& name)
{
    bool ok = false;
    const int value = attribute(tag, name).toInt(&ok, 10);
    return ok ? value : 0;
}

// A value of another JSON type counts as absent: a quoted "12" gives the fallback, not 12.
double jsonNumber(const QJsonObject& object, const char* key, double fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

// A rectangle from a help page or the emphasis file, limited to the image
// (grown by margin on each side) before it becomes a QRect: corners near
// INT_MAX, or far beyond it, would overflow. Empty when nothing of it is
// left.
QRectF clampedRect(double x, double y, double width, double height, const QSize& image, double margin = 0)
{
    // NaN compares false with everything, so the clamps below could not bound it; it has to be
    // turned away first.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width <= 0 ||
        height <= 0)
        return QRectF();
    // Each edge is limited on its own, which cuts a rectangle instead of shifting it. On an image
    // 100 wide with no margin, x -10 and width 30 give edges 0 and 20, so 20 remain; x 120 puts
    // both edges at 100 and the result is empty.
    const double left = std::clamp(x, -margin, image.width() + margin);
    const double top = std::clamp(y, -margin, image.height() + margin);
    const double right = std::clamp(x + width, -margin, image.width() + margin);
    const double bottom = std::clamp(y + height, -margin, image.height() + margin);
    if (right <= left || bottom <= top)
        return QRectF();
    return QRectF(left, top, right - left, bottom - top);
}

QString pagesRoot()
{
    return Quellmar::resourcePath(QStringLiteral("/help/pages/"));
}

} // namespace

HelpDialog::HelpDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
    , m_navController(new GridNavigationController(this))
{
    setObjectName(title);
    QJsonObject file;
    if (!JsonFile::readJsonFile(Quellmar::resourcePath(QLatin1String(c_EmphasisFile)), file)) {
        makeErrorDialog(true, QStringLiteral("Missing help emphasis specification"));
        return;
    }
    // A file without an "emphasis" object leaves this empty: the pages still open, but named
    // regions and named crops are not found.
    m_emphasis = file.value(QStringLiteral("emphasis")).toObject();

    m_browser = new HelpTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setFocusPolicy(Qt::StrongFocus);
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Where the arrows go must show from arm's length.
    m_browser->setStyleSheet(QStringLiteral("QTextBrowser { border: 2px solid transparent; }"
                                            "QTextBrowser:focus { border: 2px solid #ff732d; }"));
    m_topicCombo = new BaseComboBox(QStringLiteral("Topic"), this);
    m_topicCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // Fills the topic list as well, so the combo box has to exist before this call.
    if (!loadPages()) {
        makeErrorDialog(true, QStringLiteral("No help pages available"));
        // Null is how firstFocus() and canScrollPage() recognise an error page. Both widgets are
        // already children of the dialog and in no layout, so they are deleted here and not left
        // to its destructor.
        delete m_browser;
        delete m_topicCombo;
        m_browser = nullptr;
        m_topicCombo = nullptr;
        return;
    }

    auto* layout = new QVBoxLayout;
    auto* topicRow = new QHBoxLayout;
    auto* topicLabel = new QLabel(QStringLiteral("Topic"), this);
    topicRow->addWidget(topicLabel);
    topicRow->addWidget(m_topicCombo, 1);
    layout->addLayout(topicRow, 0);
    layout->addWidget(m_browser, 1);
    // Connected after loadPages() has filled the list: the first item added changes the current
    // index, which must not turn a page before the controls exist.
    connect(m_topicCombo, &BaseComboBox::currentIndexText, this,
            [this](const int& index, const QString&) { navigateToPage(index); });
    setBackButtonVisible(false);

    BaseModel* model = SettingsDialogServices::Instance()->model();
    if (model && model->getModelId() == BaseModel::PRO) {
        // Depends on the model alone and is true even when mainWindowBar() finds no bar, so code
        // that uses the bar looks it up and tests it each time.
        m_usesButtonBar = true;
        auto* exitAction = new QAction(QStringLiteral("Exit"), this);
        m_prevAction = new QAction(QStringLiteral("Previous"), this);
        m_nextAction = new QAction(QStringLiteral("Next"), this);
        // Closing the dialog deletes the bar's actions, this one among them:
        // the close runs after its trigger has returned.
        connect(exitAction, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &HelpDialog::back); });
        connect(m_prevAction, &QAction::triggered, this, [this] { navigateToPage(m_topicCombo->currentIndex() - 1); });
        connect(m_nextAction, &QAction::triggered, this, [this] { navigateToPage(m_topicCombo->currentIndex() + 1); });
        QList<QAction*> actions{exitAction, nullptr, nullptr, m_prevAction, m_nextAction};
        if (BaseButtonBar* bar = mainWindowBar()) {
            // Null entries hold places in the list: for a bar of 8 buttons the 5 entries grow to
            // 8, with Previous and Next still fourth and fifth.
            while (actions.size() < bar->getButtonCount())
                actions << nullptr;
            bar->pushActionList(actions);
            // Lets eventFilter() see the bar's Freeze key; popButtonBar() removes the filter
            // again.
            bar->installEventFilter(this);
        }
    } else {
        m_exitButton = new BasePushButton(QStringLiteral("Exit"), this);
        m_prevButton = new BasePushButton(QStringLiteral("Previous"), this);
        m_nextButton = new BasePushButton(QStringLiteral("Next"), this);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(m_exitButton);
        buttons->addStretch(1);
        buttons->addWidget(m_prevButton);
        buttons->addWidget(m_nextButton);
        layout->addLayout(buttons, 0);
        connect(m_exitButton, &QPushButton::clicked, this, &HelpDialog::back);
        connect(m_prevButton, &QPushButton::clicked, this,
                [this] { navigateToPage(m_topicCombo->currentIndex() - 1); });
        connect(m_nextButton, &QPushButton::clicked, this,
                [this] { navigateToPage(m_topicCombo->currentIndex() + 1); });
    }
    addToContentLayout(layout);
    // Comes after the actions or buttons are made, because navigateToPage() also sets which of
    // them are enabled.
    navigateToPage(0);
    setupNavGrid();
}

HelpDialog::HelpDialog(const QString& title, QWidget* parent)
    : HelpDialog(title, getDialogTypeForModel(), parent)
{
}

HelpDialog::HelpDialog(QWidget* parent)
    : HelpDialog(QString::fromUtf8(c_Title), getDialogTypeForModel(), parent)
{
}

HelpDialog::~HelpDialog() = default;

// Runs while the delegating constructors are still working out their arguments, so it must use
// nothing of the dialog itself. A missing model gives FullScreen, and loadPages() then fails and
// leads to the error page.
BaseDialog::DialogType HelpDialog::getDialogTypeForModel()
{
    BaseModel* model = SettingsDialogServices::Instance()->model();
    return model && model->getModelId() == BaseModel::PRO ? BaseDialog::ContentArea : BaseDialog::FullScreen;
}

// Where the keys start when the help opens: on the Pro the page itself (its
// border marks it, Up and Down scroll it, F5 turns it); on the Lite the
// Next button, so that paging on needs no scrolling to the end of a long
// page, or Exit on the last page.
QWidget* HelpDialog::firstFocus() const
{
    // An error page's one control: Select closes the page (with no widget
    // focused there, Select did nothing).
    if (!m_browser)
        return m_backButton;
    if (m_usesButtonBar)
        return m_browser;
    if (m_nextButton && m_nextButton->isEnabled())
        return m_nextButton;
    return m_exitButton;
}

bool HelpDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The key reaches the bar from its focused button, which passes Freeze
    // on; the close runs after the key, whose button it takes off the bar.
    if (m_usesButtonBar && event->type() == QEvent::KeyPress && isVisible() && watched == mainWindowBar() &&
        static_cast<QKeyEvent*>(event)->key() == Quellmar::Key_Freeze) {
        // Accepting the key and returning true ends its journey: neither the bar nor a parent
        // widget acts on it as well.
        event->accept();
        QTimer::singleShot(0, this, &HelpDialog::back);
        return true;
    }
    return BaseDialog::eventFilter(watched, event);
}

void HelpDialog::focusInEvent(QFocusEvent* event)
{
    BaseDialog::focusInEvent(event);
    // The dialog itself has no use for the focus, so it goes on to the starting control with its
    // original reason.
    if (QWidget* first = firstFocus())
        first->setFocus(event->reason());
}

BaseButtonBar* HelpDialog::mainWindowBar() const
{
    KitServices* kit = KitServices::Instance();
    // Only a dialog placed directly in the main window may use the bar; with another parent, or
    // none, the bar's actions stay untouched.
    if (!parentWidget() || parentWidget() != kit->mainWindow())
        return nullptr;
    return kit->bottomButtonBar();
}

// Keeps m_pages, m_pageProcessed and the topic list in step, so that one index means the same page
// in all three. A single unreadable file fails the whole load, even if earlier pages were already
// stored.
bool HelpDialog::loadPages()
{
    BaseModel* model = SettingsDialogServices::Instance()->model();
    if (!model) {
        LOGE << "Model is null; cannot resolve the help pages directory";
        return false;
    }
    const QDir dir(pagesRoot() + model->getResourceDirName());
    // In the order set below, 10_Probe.htm comes before 2_Start.htm, so numbered file names need
    // leading zeros.
    QStringList names = dir.entryList({QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files);
    // Plain character order: authors order the pages by their file names.
    std::sort(names.begin(), names.end());
    if (names.isEmpty()) {
        LOGE << "No help pages found in " << dir.absolutePath();
        return false;
    }
    for (const QString& name : qAsConst(names)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            LOGE << "Help page unreadable: " << file.fileName();
            return false;
        }
        // Stored raw: includes and images wait until the page is first shown, which keeps opening
        // the help short.
        const QString text = textUpToNul(file.readAll());
        m_pages << text;
        m_pageProcessed << false;
        m_topicCombo->addItem(getPageTitle(text, name));
    }
    return true;
}

// Takes the page's own title if it has one that is not blank, else makes one from the file name:
// 02_image_gain.html loses its ending, then "02_", and "image gain" becomes "Image Gain".
QString HelpDialog::getPageTitle(const QString& html, const QString& fileName)
{
    const QRegularExpressionMatch match = titlePattern().match(html);
    if (match.hasMatch()) {
        const QString title = match.captured(1).trimmed();
        if (!title.isEmpty())
            return title;
    }
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString base = dot < 0 ? fileName : fileName.left(dot);
    static const QRegularExpression leadingNumber(QStringLiteral("^[0-9]+[ _-]*"));
    base.remove(leadingNumber);
    base.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Dropping empty parts is what makes part.at(0) below valid when the name holds two spaces or
    // underscores in a row.
    QStringList parts = base.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& part : parts)
        part[0] = part.at(0).toUpper();
    return parts.join(QLatin1Char(' '));
}

// Copies the page piece by piece, with from marking the end of what has been handled. In
// "A{{INCLUDE:x.htm}}B" the match covers 1 to 18: "A" is copied, the fragment follows, and "B" is
// taken from 18 on. Fragments are not searched in turn, so an include inside one stays as plain
// text.
QString HelpDialog::processIncludes(const QString& html) const
{
    const QString shared = pagesRoot() + QStringLiteral("shared/");
    QString result;
    int from = 0;
    QRegularExpressionMatchIterator it = includePattern().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += html.midRef(from, match.capturedStart() - from);
        from = match.capturedEnd();
        const QString name = match.captured(1).trimmed();
        QFile fragment(shared + name);
        if (fragment.open(QIODevice::ReadOnly | QIODevice::Text)) {
            result += textUpToNul(fragment.readAll());
        } else {
            LOGE << "Help include not found: " << fragment.fileName();
            // The gap is shown in the page itself, and the rest of the page stays readable.
            result += QStringLiteral("<p style=\"color:red\">MISSING INCLUDE: %1</p>").arg(name);
        }
    }
    result += html.midRef(from);
    return result;
}

// A path starting with ":/" already names a Qt resource and is used as it is; others are taken
// from the resource root, so help/a.png is looked up as /help/a.png.
QString HelpDialog::resolveResourcePath(const QString& path) const
{
    if (path.startsWith(QLatin1String(":/")))
        return path;
    return Quellmar::resourcePath(QLatin1Char('/') + path);
}

// Works in two passes: it first collects the new text for each image tag with its place in the
// unchanged page, then puts them all in.
void HelpDialog::resolveImages(QString& html)
{
    struct Replacement {
        int start;
        int length;
        QString text;
    };
    QVector<Replacement> replacements;
    QRegularExpressionMatchIterator it = imageTagPattern().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString tag = match.captured(0);
        const QString source = attribute(tag, QStringLiteral("src"));
        const int width = numberAttribute(tag, QStringLiteral("width"));
        const int height = numberAttribute(tag, QStringLiteral("height"));
        // What follows the first # is for the renderer: "art/a.svg#gain,depth" splits into the
        // path art/a.svg and the options gain,depth.
        const int hash = source.indexOf(QLatin1Char('#'));
        const QString path = hash < 0 ? source : source.left(hash);
        const QString options = hash < 0 ? QString() : source.mid(hash + 1);
        const QString lower = path.toLower();
        QPixmap pixmap;
        // The lower-case copy serves only to compare endings; the path keeps its case for the file
        // lookup. Any other ending leaves the pixmap null and leads to the missing-image text.
        if (lower.endsWith(QLatin1String(".svg")))
            pixmap = renderSvgImage(path, options, width, height);
        else if (lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg")) ||
                 lower.endsWith(QLatin1String(".jpeg")))
            pixmap = renderRasterImage(path, options, width, height);
        QString text;
        if (!pixmap.isNull()) {
            // The counter runs on across pages, since all of them share one document and a name
            // used twice would replace an earlier page's picture.
            const QString name = QStringLiteral("help-image-%1").arg(m_imageCounter++);
            m_browser->document()->addResource(QTextDocument::ImageResource, QUrl(name), pixmap);
            text = tag;
            // The source cannot be empty here: without a known ending there would be no pixmap.
            text.replace(source, name);
            // Writes the size the picture really has. An 800 by 400 photo asked for at 300 by 300
            // keeps its shape and becomes 300 by 150, so the tag must say height 150. An attribute
            // the tag lacks is not added.
            text.replace(widthPattern(), QStringLiteral("width=\"%1\"").arg(pixmap.width()));
            text.replace(heightPattern(), QStringLiteral("height=\"%1\"").arg(pixmap.height()));
        } else {
            LOGE << "Help image could not be resolved: " << source;
            text = QStringLiteral("<p style=\"color:red\">MISSING IMAGE: %1</p>").arg(source);
        }
        replacements.append({int(match.capturedStart()), int(match.capturedLength()), text});
    }
    // From last to first, so that the stored positions stay valid. With tags at 10 and 50,
    // replacing the first by text 5 longer would push the second to 55.
    for (int i = replacements.size() - 1; i >= 0; --i)
        html.replace(replacements.at(i).start, replacements.at(i).length, replacements.at(i).text);
}

QPixmap HelpDialog::renderSvgImage(const QString& path, const QString& options, int width, int height)
{
    QSet<QString> ids;
    for (const QString& item : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.trimmed();
        if (name.isEmpty())
            continue;
        // Each name is looked for with and without the prefix: "gain, depth" gives gain, hl-gain,
        // depth and hl-depth.
        ids << name << QStringLiteral("hl-") + name;
    }
    const QString resolved = resolveResourcePath(path);
    // Artwork is loaded once per resolved path and can then be drawn with other ids or sizes
    // without reading it again. Text and base picture are stored together, so finding the text
    // means the base is there too. A failed load is not remembered, and the next tag tries again.
    if (!m_svgTexts.contains(resolved)) {
        QPixmap baked;
        QString text;
        if (!SvgHighlightRenderer::loadLayered(resolved, baked, text)) {
            LOGE << "Help artwork unreadable: " << resolved;
            return QPixmap();
        }
        m_svgTexts.insert(resolved, text);
        m_svgBases.insert(resolved, baked);
    }
    const QPixmap pixmap =
        SvgHighlightRenderer::renderText(m_svgTexts.value(resolved), ids, width, height, m_svgBases.value(resolved));
    if (pixmap.isNull())
        LOGE << "Help artwork could not be rendered: " << resolved;
    return pixmap;
}

QPixmap HelpDialog::renderRasterImage(const QString& path, const QString& options, int width, int height) const
{
    QImage image(resolveResourcePath(path));
    if (image.isNull()) {
        LOGW << "Help image unreadable: " << path;
        return QPixmap();
    }
    // The form is "crop:part|region,region", where the bar and the regions may be left out.
    // Without "crop:" the whole option text is a list of regions.
    if (options.startsWith(QLatin1String("crop:"))) {
        const QString rest = options.mid(5).trimmed();
        const int bar = rest.indexOf(QLatin1Char('|'));
        const QString crop = (bar < 0 ? rest : rest.left(bar)).trimmed();
        const QString regions = bar < 0 ? QString() : rest.mid(bar + 1).trimmed();
        // Drawn before cropping, because the regions are given in the coordinates of the full
        // image.
        if (!regions.isEmpty())
            drawEmphasis(image, path, regions);
        // A crop without a usable rectangle, or one wholly off the image, leaves the picture at
        // its full extent.
        const std::optional<QRect> part = getCropRect(path, crop, image.size());
        if (!part)
            LOGW << "Help crop region not found: " << path << " / " << crop;
        else if (!part->isEmpty())
            image = image.copy(*part);
    } else if (!options.isEmpty()) {
        drawEmphasis(image, path, options);
    }
    // Needs both sizes; with only one given the picture keeps its own size.
    if (width > 0 && height > 0)
        image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}

// Reads a crop in two forms: text with a comma is "x,y,w,h" in pixels, anything else is the name
// of a region listed for this image in the emphasis file.
std::optional<QRect> HelpDialog::getCropRect(const QString& imageKey, const QString& crop, const QSize& image) const
{
    // The part of the image that is kept: nothing when the crop names no
    // rectangle, an empty one when nothing of it lies on the image.
    auto part = [&image](double x, double y, double width, double height) -> std::optional<QRect> {
        if (!(width > 0 && height > 0))
            return std::nullopt;
        // On a 100 by 50 image, "80,10,40,20" loses what lies beyond the right edge and becomes 20
        // by 20 at 80,10.
        return clampedRect(x, y, width, height, image).toRect();
    };
    if (!crop.contains(QLatin1Char(','))) {
        const QJsonObject region = m_emphasis.value(imageKey).toObject().value(crop).toObject();
        if (region.isEmpty()) {
            LOGE << "Help crop region not found: " << imageKey << " / " << crop;
            return std::nullopt;
        }
        // toInt() gives 0 for a missing value and for a fraction, so a width of 40.5 counts as no
        // rectangle at all.
        return part(region.value(QStringLiteral("x")).toInt(), region.value(QStringLiteral("y")).toInt(),
                    region.value(QStringLiteral("width")).toInt(), region.value(QStringLiteral("height")).toInt());
    }
    const QStringList items = crop.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.size() != 4) {
        LOGE << "Help crop spec is not \"x,y,w,h\": " << imageKey << " / " << crop;
        // An empty rectangle, not "nothing": the problem is already logged, and the caller does
        // not warn about it a second time.
        return QRect();
    }
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = items.at(i).trimmed().toInt(&ok, 10);
        // As x or y, an unreadable number means the image's edge; as width or height it makes
        // part() return nothing.
        if (!ok)
            numbers[i] = 0;
    }
    return part(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void HelpDialog::drawEmphasis(QImage& image, const QString& imageKey, const QString& regions) const
{
    // The key is the path as the page's tag spells it, before resolveResourcePath(), so the
    // emphasis file must use the same spelling and case.
    const QJsonObject imageRegions = m_emphasis.value(imageKey).toObject();
    if (imageRegions.isEmpty()) {
        LOGW << "No help emphasis defined for: " << imageKey;
        return;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QString& item : regions.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QJsonObject region = imageRegions.value(item.trimmed()).toObject();
        if (region.isEmpty()) {
            LOGW << "Help emphasis region not found: " << imageKey << " / " << item;
            // One unknown name skips only itself; the regions after it are still drawn.
            continue;
        }
        const QJsonValue colour = region.value(QStringLiteral("color"));
        QPen pen(QColor(colour.isString() ? colour.toString() : QStringLiteral("#ff0000")));
        // The width also decides how far outside the image an edge may lie. At the default 3 the
        // margin is 4: a region starting at x -50 gets its left edge at -4, and the line, reaching
        // 1.5 to each side, stays out of sight.
        pen.setWidthF(jsonNumber(region, "lineWidth", 3));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Edges off the image stay off it, a pen's width away.
        const QRectF rect =
            clampedRect(jsonNumber(region, "x", 0), jsonNumber(region, "y", 0), jsonNumber(region, "width", 0),
                        jsonNumber(region, "height", 0), image.size(), qBound(0.0, pen.widthF(), 100.0) + 1);
        if (!rect.isEmpty())
            painter.drawRect(rect);
    }
}

// The one way to change the page: it expands the text if needed, shows it from the top, and brings
// the topic list and the Previous and Next controls into line.
void HelpDialog::navigateToPage(int index)
{
    if (m_pages.isEmpty())
        return;
    // Callers pass the current index plus or minus one unchecked; Previous on the first page asks
    // for -1 and gets 0.
    index = std::max(0, std::min(index, int(m_pages.size()) - 1));
    // Expansion must happen only once per page: a second pass would meet names like help-image-0,
    // which have no file ending, and replace good pictures by the missing-image text.
    if (!m_pageProcessed.at(index)) {
        QString html = processIncludes(m_pages.at(index));
        // After the includes, so that images inside shared fragments are resolved too.
        resolveImages(html);
        m_pages[index] = html;
        m_pageProcessed[index] = true;
    }
    m_browser->setPageHtml(m_pages.at(index));
    m_browser->verticalScrollBar()->setValue(m_browser->verticalScrollBar()->minimum());
    {
        // Setting the index would otherwise signal a topic change and call this method again from
        // within itself.
        const QSignalBlocker blocker(m_topicCombo);
        m_topicCombo->setCurrentIndex(index);
    }
    const bool hasPrevious = index > 0;
    const bool hasNext = index < m_pages.size() - 1;
    if (m_usesButtonBar) {
        if (BaseButtonBar* bar = mainWindowBar()) {
            bar->setActionEnabled(m_prevAction, hasPrevious);
            bar->setActionEnabled(m_nextAction, hasNext);
        }
    } else {
        // Tested because popButtonBar() clears m_usesButtonBar: a PRO dialog that is closing would
        // come this way without having made any buttons.
        if (m_prevButton)
            m_prevButton->setEnabled(hasPrevious);
        if (m_nextButton)
            m_nextButton->setEnabled(hasNext);
    }
}

// Tells whether the page can still move in the key's direction. At the top Up gives false and at
// the bottom Down does; a page that fits the view has equal limits and gives false for both. Other
// keys are never claimed for scrolling.
bool HelpDialog::canScrollPage(int key)
{
    if (!m_browser)
        return false;
    const QScrollBar* bar = m_browser->verticalScrollBar();
    if (key == Qt::Key_Up)
        return bar->value() > bar->minimum();
    if (key == Qt::Key_Down)
        return bar->value() < bar->maximum();
    return false;
}

void HelpDialog::setupNavGrid()
{
    if (m_usesButtonBar) {
        m_navController->setGrid({{m_topicCombo}, {m_browser}});
    } else {
        // The topic list and the page fill three cells each, to match the three buttons below
        // them: each column then leads down to a different button.
        m_navController->setGrid({{m_topicCombo, m_topicCombo, m_topicCombo},
                                  {m_browser, m_browser, m_browser},
                                  {m_exitButton, m_prevButton, m_nextButton}});
    }
    // Asked anew for each key, since the answer changes with the scroll position.
    m_navController->addPassThrough(m_browser, [this](int key) { return canScrollPage(key); });
}

// Gives the bar back. Clearing the flag at the end makes a second call do nothing, so another list
// on the bar cannot be popped by mistake.
void HelpDialog::popButtonBar()
{
    if (!m_usesButtonBar)
        return;
    if (BaseButtonBar* bar = mainWindowBar()) {
        bar->removeEventFilter(this);
        bar->popActionList(true);
    }
    // The popped actions are deleted with their list, so the pointers must not outlive them.
    m_prevAction = nullptr;
    m_nextAction = nullptr;
    m_usesButtonBar = false;
}

void HelpDialog::done(int result)
{
    // Comes before the base class ends the dialog, while the parent and the filter are still in
    // place for the bar to be found and released.
    popButtonBar();
    BaseDialog::done(result);
}
