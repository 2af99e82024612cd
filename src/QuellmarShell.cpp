#include "QuellmarShell.h"

#include "MainWindow.h"
#include "core/Log.h"
#include "models/BaseModel.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The shell's key artwork lives in this static library: registered once,
// outside any namespace as Q_INIT_RESOURCE needs.
static void registerShellResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(shell);
        return true;
    }();
    Q_UNUSED(done)
}

namespace Quellmar {

void initShellResources()
{
    registerShellResources();
}

namespace {

// The SVG scaled into size keeping its aspect ratio, centred on a
// transparent pixmap of that size.
QIcon renderSvgIcon(const QString& path, QSize size)
{
    registerShellResources();
    QSvgRenderer renderer(path);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    const QSize scaled = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), scaled);
    target.moveCenter(pixmap.rect().center());
    QPainter painter(&pixmap);
    renderer.render(&painter, target);
    painter.end();
    return QIcon(pixmap);
}

QString getModelKeyFacePath(const QString& key)
{
    const QString variant =
        BaseModel::getBaseModelId() == BaseModel::PRO ? QStringLiteral("Pro") : QStringLiteral("Lite");
    return QStringLiteral(":/images/%1%2Key.svg").arg(variant, key);
}

BaseModel* model()
{
    BaseModel* current = MainWindow::Instance()->getModel();
    if (!current)
        LOGE << "Model is null!";
    return current;
}

} // namespace

QIcon getTriangleKeyIcon(QSize size)
{
    return renderSvgIcon(QStringLiteral(":/images/TriangleKey.svg"), size);
}

QIcon getSelectKeyIcon(QSize size)
{
    return renderSvgIcon(QStringLiteral(":/images/SelectKey.svg"), size);
}

QIcon getUpKeyIcon(QSize size)
{
    return renderSvgIcon(getModelKeyFacePath(QStringLiteral("Up")), size);
}

QIcon getDownKeyIcon(QSize size)
{
    return renderSvgIcon(getModelKeyFacePath(QStringLiteral("Down")), size);
}

QIcon getLeftKeyIcon(QSize size)
{
    return renderSvgIcon(getModelKeyFacePath(QStringLiteral("Left")), size);
}

QIcon getRightKeyIcon(QSize size)
{
    return renderSvgIcon(getModelKeyFacePath(QStringLiteral("Right")), size);
}

void installEventFilter(QObject* filter)
{
    if (BaseModel* current = model())
        current->pushEventFilter(filter);
}

void removeEventFilter(QObject* filter)
{
    if (BaseModel* current = model())
        current->popEventFilter(filter);
}

void setOverrideCursor(const QCursor& cursor)
{
    if (BaseModel* current = model())
        current->setOverrideCursor(cursor);
}

void setOverrideCursor(const Qt::CursorShape& shape)
{
    setOverrideCursor(QCursor(shape));
}

void restoreOverrideCursor()
{
    if (BaseModel* current = model())
        current->restoreOverrideCursor();
}

void restoreAllOverrideCursor()
{
    if (BaseModel* current = model())
        current->restoreAllOverrideCursor();
}

} // namespace Quellmar
