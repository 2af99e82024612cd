#include "engineering/BaseScreenshotGenerator.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "core/RootPath.h"
#include "engineering/EngineeringHost.h"
#include "models/BaseModel.h"
#include "models/QyrProModel.h"
#include "utilities/JsonFile.h"
#include "widgets/BaseButtonBar.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

const QStringList& reservedNames()
{
    static const QStringList names{QStringLiteral("Patient"), QStringLiteral("Review"), QStringLiteral("Freeze"),
                                   QStringLiteral("Kelbry"),  QStringLiteral("Menu"),   QStringLiteral("Caliper"),
                                   QStringLiteral("Annotate")};
    return names;
}

} // namespace

int BaseScreenshotGenerator::m_RunState = 0;
int BaseScreenshotGenerator::m_StepIndex = 0;
int BaseScreenshotGenerator::m_StepCount = 0;
QStringList BaseScreenshotGenerator::m_Errors;

BaseScreenshotGenerator::BaseScreenshotGenerator(EngineeringHost* host, QObject* parent)
    : QObject(parent)
    , m_MainWindow(host)
{
}

BaseScreenshotGenerator::~BaseScreenshotGenerator()
{
    if (m_OwnsRun)
        m_RunState = 0;
}

BaseScreenshotGenerator* BaseScreenshotGenerator::create(EngineeringHost* host)
{
    BaseModel* model = host ? host->model() : nullptr;
    if (model && model->getModelId() == BaseModel::LITE)
        return new LiteScreenshotGenerator(host, nullptr);
    return new ProScreenshotGenerator(host, nullptr);
}

bool BaseScreenshotGenerator::start()
{
    if (!m_MainWindow) {
        deleteLater();
        return false;
    }
    if (m_RunState == 1) {
        LOGW << "Screenshot generator already running; ignoring re-trigger";
        deleteLater();
        return false;
    }
    m_OwnsRun = true;
    m_Errors.clear();
    buildSteps(readManifest());
    m_RunState = 1;
    m_StepCount = m_Steps.size();
    m_StepIndex = 0;
    runStep(0);
    return true;
}

QString BaseScreenshotGenerator::getRunStatus()
{
    if (m_RunState == 1)
        return QStringLiteral("Running %1/%2").arg(qMin(m_StepIndex + 1, m_StepCount)).arg(m_StepCount);
    if (m_RunState == 2) {
        if (m_Errors.isEmpty())
            return QStringLiteral("Done OK");
        return QStringLiteral("Done %1 errors: %2").arg(m_Errors.size()).arg(m_Errors.join(QStringLiteral("; ")));
    }
    return QStringLiteral("Idle");
}

QMap<QString, BaseScreenshotGenerator::Capture> BaseScreenshotGenerator::readManifest() const
{
    QMap<QString, Capture> captures;
    const QString path = Quellmar::resourcePath(QLatin1String(c_ManifestDir) + getManifestFileName());
    QJsonObject manifest;
    QJsonParseError error{};
    if (!JsonFile::readJsonFile(path, manifest, &error, nullptr)) {
        LOGE << "Invalid " << getManifestFileName() << ": " << error.errorString();
        m_Errors << QStringLiteral("invalid manifest %1").arg(getManifestFileName());
        return captures;
    }
    BaseModel* model = m_MainWindow ? m_MainWindow->model() : nullptr;
    const QString prefix = (model ? model->getResourceDirName() : QString()) + QLatin1Char('/');
    const QJsonArray entries = manifest.value(QStringLiteral("screenshots")).toArray();
    for (const QJsonValue& entry : entries) {
        const QJsonObject object = entry.toObject();
        const QString type = object.value(QStringLiteral("type")).toString();
        Capture capture;
        capture.screen = object.value(QStringLiteral("screen")).toString();
        capture.buttonBar = object.value(QStringLiteral("buttonBar")).toString();
        if (type.isEmpty() || (capture.screen.isEmpty() && capture.buttonBar.isEmpty()))
            continue;
        if (!capture.screen.isEmpty())
            capture.screen.prepend(prefix);
        if (!capture.buttonBar.isEmpty())
            capture.buttonBar.prepend(prefix);
        captures.insert(type, capture);
    }
    return captures;
}

void BaseScreenshotGenerator::runStep(int index)
{
    m_StepIndex = index;
    if (index < m_Steps.size()) {
        const Step& step = m_Steps.at(index);
        if (step.action)
            step.action();
        QTimer::singleShot(step.delayMs > 0 ? step.delayMs : m_DefaultDelayMs, this,
                           [this, index] { completeStep(index); });
        return;
    }
    if (m_MainWindow && m_MainWindow->isAiEnabled() && m_AiOffRetries < c_AiOffWaits) {
        ++m_AiOffRetries;
        setKelbry(false);
        QTimer::singleShot(c_AiOffWaitMs, this, [this, index] { runStep(index); });
        return;
    }
    LOGI << "Screenshot generator finished";
    m_OwnsRun = false;
    m_RunState = 2;
    deleteLater();
}

void BaseScreenshotGenerator::completeStep(int index)
{
    const Capture capture = m_Steps.at(index).capture;
    const bool overlayPopup = m_Steps.at(index).overlayPopup;
    if (!capture.screen.isEmpty() || !capture.buttonBar.isEmpty()) {
        QPixmap pixmap = grabScreen();
        if (!pixmap.isNull()) {
            QWidget* popup = QApplication::activePopupWidget();
            if (overlayPopup && popup) {
                QPainter painter(&pixmap);
                QWidget* window = m_MainWindow->mainWindow();
                const QPoint at =
                    window ? window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))) : popup->mapToGlobal(QPoint(0, 0));
                painter.drawPixmap(at, popup->grab());
            }
            if (!capture.screen.isEmpty())
                saveImage(pixmap, capture.screen);
            if (!capture.buttonBar.isEmpty())
                saveImage(pixmap.copy(0, c_BarTop, pixmap.width(), c_BarHeight), capture.buttonBar);
        }
    }
    runStep(index + 1);
}

QPixmap BaseScreenshotGenerator::grabScreen() const
{
    QWidget* window = m_MainWindow ? m_MainWindow->mainWindow() : nullptr;
    if (!window)
        return QPixmap();
    QGraphicsScene* scene = m_MainWindow->imageScene();
    const QBrush saved = scene ? scene->backgroundBrush() : QBrush();
    if (scene)
        scene->setBackgroundBrush(Qt::black);
    QPixmap pixmap = window->grab(QRect(QPoint(0, 0), window->size()));
    // Dialogs are windows of their own, which the window's grab leaves out:
    // each one shown over the window is painted in where it stands.
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (!child->isWindow() || !child->isVisible() || child->windowType() == Qt::Popup)
                continue;
            painter.drawPixmap(window->mapFromGlobal(child->mapToGlobal(QPoint(0, 0))), child->grab());
        }
    }
    if (scene)
        scene->setBackgroundBrush(saved);
    return pixmap;
}

QString BaseScreenshotGenerator::imageRoot()
{
    return QLatin1String(Quellmar::c_ResourcesDir) + QLatin1String(c_ImageDir);
}

void BaseScreenshotGenerator::saveImage(const QPixmap& pixmap, const QString& path) const
{
    const QString full = imageRoot() + path;
    const QString file = Quellmar::rootPath(full);
    QDir().mkpath(QFileInfo(file).path());
    if (!pixmap.isNull() && pixmap.save(file, "PNG")) {
        LOGI << "Saved screenshot: " << full;
    } else {
        LOGW << "Failed to save screenshot: " << full;
        m_Errors << QStringLiteral("failed to save %1").arg(path);
    }
}

// --- Acting on the interface -------------------------------------------------

void BaseScreenshotGenerator::transitionTo(Quellmar::SystemStateId state)
{
    if (m_MainWindow)
        m_MainWindow->transitionTo(state);
}

void BaseScreenshotGenerator::injectKey(Quellmar::KeyCodes key)
{
    QWidget* window = m_MainWindow ? m_MainWindow->mainWindow() : nullptr;
    if (!window)
        return;
    QKeyEvent press(QEvent::KeyPress, int(key), Qt::NoModifier, QString(), false, 1);
    QApplication::sendEvent(window, &press);
}

// The picture of the AI needs no disclaimer on the screen: the run passes it
// for itself and leaves "ShowKelbryDisclaimer" as the operator left it, so a
// disclaimer still due comes at the operator's next switch.
void BaseScreenshotGenerator::setKelbry(bool on)
{
    if (!m_MainWindow)
        return;
    if (on) {
        m_MainWindow->setAIDetectorEnabledWithoutDisclaimer(Quellmar::KelbryModel::BinaryPregnancy);
        return;
    }
    m_MainWindow->setAIDetectorEnabled(Quellmar::KelbryModel::None);
}

// --- Building blocks ---------------------------------------------------------

void BaseScreenshotGenerator::appendStep(std::function<void()> action, const Capture& capture, bool overlayPopup,
                                         int delayMs)
{
    m_Steps.append(Step{std::move(action), capture, overlayPopup, delayMs});
}

void BaseScreenshotGenerator::appendNormal()
{
    appendStep([this] { transitionTo(Quellmar::Normal); });
}

void BaseScreenshotGenerator::appendStateCapture(const QMap<QString, Capture>& captures, const QString& name,
                                                 Quellmar::SystemStateId state)
{
    if (!wants(captures, name))
        return;
    appendStep([this, state] { transitionTo(state); }, captureFor(captures, name));
    appendNormal();
}

void BaseScreenshotGenerator::appendKelbryCapture(const QMap<QString, Capture>& captures)
{
    if (!wants(captures, QStringLiteral("Kelbry")))
        return;
    appendNormal();
    appendStep([this] { setKelbry(true); }, captureFor(captures, QStringLiteral("Kelbry")), false, 5000);
    appendStep([this] { setKelbry(false); });
}

void BaseScreenshotGenerator::appendMenuCaptures(const QMap<QString, Capture>& captures)
{
    QStringList menus;
    for (auto it = captures.cbegin(); it != captures.cend(); ++it)
        if (!reservedNames().contains(it.key()))
            menus << it.key();
    if (!wants(captures, QStringLiteral("Menu")) && menus.isEmpty())
        return;
    BaseButtonBar* bar = m_MainWindow ? m_MainWindow->bottomButtonBar() : nullptr;
    appendStep([this] { transitionTo(Quellmar::Menu); }, captureFor(captures, QStringLiteral("Menu")));
    for (const QString& name : menus) {
        appendStep(
            [bar = QPointer<BaseButtonBar>(bar), name] {
                QAction* action = bar ? bar->getAction(name) : nullptr;
                if (!action) {
                    LOGW << "Screenshot menu not found: " << name;
                    return;
                }
                action->activate(QAction::Trigger);
            },
            captureFor(captures, name), true);
        appendStep([] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
    }
    appendNormal();
}

bool BaseScreenshotGenerator::wants(const QMap<QString, Capture>& captures, const QString& name) const
{
    return captures.contains(name);
}

BaseScreenshotGenerator::Capture BaseScreenshotGenerator::captureFor(const QMap<QString, Capture>& captures,
                                                                     const QString& name) const
{
    return captures.value(name);
}

// --- The variants ------------------------------------------------------------

LiteScreenshotGenerator::LiteScreenshotGenerator(EngineeringHost* host, QObject* parent)
    : BaseScreenshotGenerator(host, parent)
{
}

QString LiteScreenshotGenerator::getManifestFileName() const
{
    return QStringLiteral("LiteScreenshot.jsonc");
}

void LiteScreenshotGenerator::buildSteps(const QMap<QString, Capture>& captures)
{
    appendNormal();
    appendStateCapture(captures, QStringLiteral("Freeze"), Quellmar::Cineloop);
    appendMenuCaptures(captures);
    if (wants(captures, QStringLiteral("Caliper")))
        appendStep([this] { transitionTo(Quellmar::Caliper); }, captureFor(captures, QStringLiteral("Caliper")));
    appendKelbryCapture(captures);
    appendNormal();
}

ProScreenshotGenerator::ProScreenshotGenerator(EngineeringHost* host, QObject* parent)
    : BaseScreenshotGenerator(host, parent)
{
}

QString ProScreenshotGenerator::getManifestFileName() const
{
    return QStringLiteral("ProScreenshot.jsonc");
}

void ProScreenshotGenerator::buildSteps(const QMap<QString, Capture>& captures)
{
    appendNormal();
    auto* pro = dynamic_cast<QyrProModel*>(m_MainWindow ? m_MainWindow->model() : nullptr);
    if (wants(captures, QStringLiteral("Patient")) && pro) {
        appendStep([pro] { pro->openPatientDatabaseDialog(); }, captureFor(captures, QStringLiteral("Patient")));
        appendStep([pro] { pro->closePatientDatabaseDialog(Quellmar::Key_Record); });
    }
    appendStateCapture(captures, QStringLiteral("Freeze"), Quellmar::Cineloop);
    appendMenuCaptures(captures);
    if (wants(captures, QStringLiteral("Caliper")) || wants(captures, QStringLiteral("Annotate")))
        appendStep([this] { transitionTo(Quellmar::Caliper); }, captureFor(captures, QStringLiteral("Caliper")));
    if (wants(captures, QStringLiteral("Annotate")))
        appendStep([this] { injectKey(Quellmar::Key_Annotate); }, captureFor(captures, QStringLiteral("Annotate")));
    appendKelbryCapture(captures);
    appendNormal();
}
