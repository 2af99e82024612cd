#include "measurement/CaliperDrawingScene.h"

#include "core/Log.h"
#include "core/Quellmar.h"
#include "input/Notices.h"
#include "measureItems/CaliperDrawingConfig.h"
#include "measureItems/CaliperDrawingItems.h"
#include "measureItems/GestationTableMenus.h"
#include "measurement/CaliperSubStates.h"
#include "models/BaseModel.h"
#include "platform/Clock.h"
#include "statemachine/SystemStateHost.h"
#include "varnisk/MultiFrameBufferCtrl.h"
#include "widgets/BaseButtonBar.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

// --- view -------------------------------------------------------------------

CaliperDrawingView::CaliperDrawingView(QGraphicsScene* scene)
    : QGraphicsView(scene)
{
    setFrameStyle(0);
    setContentsMargins(0, 0, 0, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool CaliperDrawingView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent*>(event));
        return true;
    default:
        return QGraphicsView::event(event);
    }
}

// --- scene ------------------------------------------------------------------

CaliperDrawingScene::CaliperDrawingScene(const QRectF& activeArea, double scaling, SystemStateHost* host,
                                         MultiFrameBufferCtrl* compositor, CaliperDrawingConfig* config)
    : m_ActiveArea(activeArea)
    , m_Scaling(scaling)
    , m_Host(host)
    , m_Compositor(compositor)
    , m_Config(config)
    , m_SpeciesMenu(new GestationTableSpeciesMenu(QStringLiteral("Gestation Table"), config))
{
    setSceneRect(activeArea);
}

CaliperDrawingScene::~CaliperDrawingScene()
{
    delete m_SpeciesMenu;
}

void CaliperDrawingScene::clearHoveredButton()
{
    if (m_HoveredButton)
        m_HoveredButton->clearFocus();
    m_HoveredButton = nullptr;
}

QPoint CaliperDrawingScene::mapToGlobal(const QPointF& scenePos) const
{
    if (!m_View)
        return scenePos.toPoint();
    return m_View->mapToGlobal(m_View->mapFromScene(scenePos));
}

QPointF CaliperDrawingScene::mapFromGlobal(const QPointF& screenPos) const
{
    if (!m_View)
        return screenPos;
    QPointF point = screenPos;
    if (QGraphicsProxyWidget* proxy = m_View->graphicsProxyWidget())
        point = proxy->mapToScene(point);
    return QPointF(m_View->mapFromGlobal(point.toPoint()));
}

QPointF CaliperDrawingScene::getCursorScenePos() const
{
    return mapFromGlobal(QCursor::pos());
}

bool CaliperDrawingScene::isOverButtonBar(const QPointF& scenePos) const
{
    return m_ButtonBar && m_ButtonBar->getButton(mapToGlobal(scenePos));
}

QPointF CaliperDrawingScene::lockToActiveArea(const QPointF& point) const
{
    const QRectF& a = m_ActiveArea;
    return QPointF(qBound(a.left(), point.x(), a.left() + a.width()), qBound(a.top(), point.y(), a.top() + a.height()));
}

void CaliperDrawingScene::translateCursor(QPointF delta)
{
    QCursor::setPos(QCursor::pos() + QPoint(qRound(delta.x()), qRound(delta.y())));
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    move.setScenePos(getCursorScenePos());
    move.setScreenPos(QCursor::pos());
    move.setButton(Qt::NoButton);
    move.setButtons(Qt::NoButton);
    QCoreApplication::sendEvent(this, &move);
}

void CaliperDrawingScene::moveCursor()
{
    const QPointF p0 = getCursorScenePos();
    QPointF p = p0;
    switch (m_CursorDirection) {
    case 1:
        p.rx() -= m_CursorStep;
        break;
    case 2:
        p.rx() += m_CursorStep;
        break;
    case 3:
        p.ry() -= m_CursorStep;
        break;
    case 4:
        p.ry() += m_CursorStep;
        break;
    default:
        resetCursorMovement();
        return;
    }
    translateCursor(lockToActiveArea(p) - p0);
    // A held key moves 1 pixel, then six presses each of 2, 5 and 10,
    // then 20 per press.
    if (m_StepCountdown > 0) {
        --m_StepCountdown;
        return;
    }
    m_StepCountdown = 5;
    switch (m_CursorStep) {
    case 1:
        m_CursorStep = 2;
        break;
    case 2:
        m_CursorStep = 5;
        break;
    case 5:
        m_CursorStep = 10;
        break;
    case 10:
    case 20:
        m_CursorStep = 20;
        break;
    default:
        m_CursorStep = 1;
        break;
    }
}

void CaliperDrawingScene::resetCursorMovement()
{
    m_CursorDirection = 0;
    m_StepCountdown = 0;
    m_CursorStep = 1;
}

void CaliperDrawingScene::sendClick(Qt::MouseButton button)
{
    for (const QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
        QGraphicsSceneMouseEvent click(type);
        click.setScenePos(getCursorScenePos());
        click.setScreenPos(QCursor::pos());
        click.setButton(button);
        click.setButtons(button);
        QCoreApplication::sendEvent(this, &click);
    }
}

bool CaliperDrawingScene::event(QEvent* event)
{
    // Past the filters: the sub-state handlers have seen this key for good.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        SceneKeyEventTransition::keyDelivered(this);
    return QGraphicsScene::event(event);
}

void CaliperDrawingScene::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Quellmar::Key_F1 && key <= Quellmar::Key_F5) {
        if (m_ButtonBar)
            QCoreApplication::sendEvent(m_ButtonBar, event);
        return;
    }
    if (key == Quellmar::Key_Caliper) {
        if (m_Host && m_Host->getMainWindow())
            QCoreApplication::sendEvent(m_Host->getMainWindow(), event);
        return;
    }
    const int64_t now = quellmar::monotonicNs();
    if (m_LastKeyNs < 0 || (now - m_LastKeyNs) / 1000000 > m_KeyRepeatInterval || key != m_LastKey) {
        m_StepCountdown = 0;
        m_CursorStep = 1;
    }
    m_LastKeyNs = now;
    m_LastKey = key;

    switch (key) {
    case Quellmar::Key_Select:
        sendClick(Qt::LeftButton);
        resetCursorMovement();
        return;
    case Quellmar::Key_TriangleUp:
        sendClick(Qt::RightButton);
        resetCursorMovement();
        return;
    default:
        break;
    }
    if (m_IsLite) {
        const int direction = key == Quellmar::Key_Left ? 1
            : key == Quellmar::Key_Right                ? 2
            : key == Quellmar::Key_Up                   ? 3
            : key == Quellmar::Key_Down                 ? 4
                                                        : 0;
        if (direction) {
            m_CursorDirection = direction;
            moveCursor();
            return;
        }
    } else if (key == Quellmar::Key_Left) {
        seekPrevFrame();
    } else if (key == Quellmar::Key_Right) {
        seekNextFrame();
    }
    resetCursorMovement();
}

void CaliperDrawingScene::keyReleaseEvent(QKeyEvent*) { }

void CaliperDrawingScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    forwardMouseToButtonBar(event);
}

void CaliperDrawingScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    forwardMouseToButtonBar(event);
}

void CaliperDrawingScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    forwardMouseToButtonBar(event);
}

void CaliperDrawingScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*) { }

bool CaliperDrawingScene::forwardMouseToButtonBar(QGraphicsSceneMouseEvent* event)
{
    if (!m_ButtonBar)
        return false;
    QWidget* button = m_ButtonBar->getButton(event->screenPos());
    if (event->type() == QEvent::GraphicsSceneMouseMove) {
        if (button != m_HoveredButton) {
            if (m_HoveredButton)
                m_HoveredButton->clearFocus();
            m_HoveredButton = button;
            if (!button)
                return false;
            button->setFocus(Qt::MouseFocusReason);
        } else if (!button) {
            return false;
        }
    } else if (!button) {
        return false;
    }
    QEvent::Type type;
    switch (event->type()) {
    case QEvent::GraphicsSceneMouseMove:
        type = QEvent::MouseMove;
        break;
    case QEvent::GraphicsSceneMousePress:
        type = QEvent::MouseButtonPress;
        break;
    case QEvent::GraphicsSceneMouseRelease:
        type = QEvent::MouseButtonRelease;
        break;
    case QEvent::GraphicsSceneMouseDoubleClick:
        type = QEvent::MouseButtonDblClick;
        break;
    default:
        return false;
    }
    const QPoint screen = event->screenPos();
    QMouseEvent forwarded(type, button->mapFromGlobal(screen), screen, event->button(), event->buttons(),
                          event->modifiers());
    return QCoreApplication::sendEvent(button, &forwarded);
}

CaliperDrawingItem* CaliperDrawingScene::getItemAt(const QPointF& scenePos)
{
    QGraphicsItem* item = itemAt(scenePos, QTransform());
    if (!item)
        return nullptr;
    for (QGraphicsItem* parent = item->parentItem(); parent; parent = parent->parentItem())
        if (auto* drawing = dynamic_cast<CaliperDrawingItem*>(parent))
            return drawing;
    if (auto* label = dynamic_cast<CaliperDrawingLabelItem*>(item))
        return label->getParentItem();
    return nullptr;
}

QGraphicsTextItem* CaliperDrawingScene::getLabelAt(const QPointF& scenePos)
{
    return dynamic_cast<QGraphicsTextItem*>(itemAt(scenePos, QTransform()));
}

int CaliperDrawingScene::getItemCount() const
{
    int count = 0;
    for (QGraphicsItem* item : items())
        if (dynamic_cast<CaliperDrawingItem*>(item))
            ++count;
    return count;
}

void CaliperDrawingScene::closeContextMenus(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions())
        if (action->menu())
            closeContextMenus(action->menu());
    menu->close();
}

void CaliperDrawingScene::clearAllDrawing()
{
    LOGD << "Clear all drawings";
    emit notifyDrawingsCleared();
    QList<CaliperDrawingItem*> drawings;
    for (QGraphicsItem* item : items())
        if (auto* drawing = dynamic_cast<CaliperDrawingItem*>(item))
            drawings.append(drawing);
    qDeleteAll(drawings);
}

void CaliperDrawingScene::seekPrevFrame()
{
    if (!m_FrameSeekEnabled || !m_Host)
        return;
    if (MultiFrameBufferCtrl* fb = m_Compositor)
        fb->prevFrame();
}

void CaliperDrawingScene::seekNextFrame()
{
    if (!m_FrameSeekEnabled || !m_Host)
        return;
    if (MultiFrameBufferCtrl* fb = m_Compositor)
        fb->nextFrame();
}

namespace {

// Whether a pop-up other than menu and its own submenus is shown.
bool otherMenuOpen(const QMenu* menu)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowType() != Qt::Popup)
            continue;
        bool own = false;
        for (const QObject* object = widget; object && !own; object = object->parent())
            own = object == menu;
        if (!own)
            return true;
    }
    return false;
}

} // namespace

void CaliperDrawingScene::showGestationMenu()
{
    if (!m_SpeciesMenu)
        return;
    connect(m_SpeciesMenu, &QMenu::aboutToHide, this, &CaliperDrawingScene::notifySpeciesMenuClosed,
            Qt::UniqueConnection);
    connect(
        m_SpeciesMenu, &QMenu::aboutToHide, this,
        [this]() {
            // Not while another menu stays open over the drawing (the colour
            // menu, whose run gives the view its keys back when it ends): a
            // grab now would take every key from that menu, Freeze included.
            if (m_View && !otherMenuOpen(m_SpeciesMenu))
                m_View->grabKeyboard();
        },
        Qt::UniqueConnection);
    if (!m_SpeciesMenu->isHidden()) {
        m_SpeciesMenu->close();
        return;
    }
    if (m_View)
        m_View->releaseKeyboard();
    m_SpeciesMenu->popup(QCursor::pos());
}

void CaliperDrawingScene::requestExit()
{
    emit notifyExitRequested();
}

// --- layer ------------------------------------------------------------------

CaliperDrawing::CaliperDrawing(const QRectF& activeArea, double scaling, SystemStateHost* host,
                               MultiFrameBufferCtrl* compositor, CaliperDrawingConfig* config, bool centerCursor)
    : m_Scene(new CaliperDrawingScene(activeArea, scaling, host, compositor, config))
    , m_View(new CaliperDrawingView(m_Scene))
    , m_CenterCursor(centerCursor)
    , m_ActiveArea(activeArea)
{
    m_View->setStyleSheet(QStringLiteral("background-color: transparent;"));
    m_View->setAttribute(Qt::WA_MouseTracking);
    setWidget(m_View);
    m_View->setFixedSize(qRound(activeArea.width()), qRound(activeArea.height()));
    m_Scene->setView(m_View);
    QWidget* pane = host ? host->getVideoPane() : nullptr;
    if (pane) {
        m_Banner = new LabelBanner(pane, QPoint(10, 10));
        BaseModel* model = host->getModel();
        const QIcon icon = model ? model->getContextMenuKeyIcon() : QIcon();
        m_Banner->createIconHint(icon, QStringLiteral("Press"), QStringLiteral("for the context menu"), QSize(32, 32));
    }
    if (QGraphicsScene* scene = host ? host->getScene() : nullptr)
        scene->addItem(this);
}

CaliperDrawing::~CaliperDrawing()
{
    m_View->releaseMouse();
    m_View->releaseKeyboard();
    delete m_Banner;
    delete m_Scene;
}

void CaliperDrawing::retire()
{
    m_View->releaseMouse();
    m_View->releaseKeyboard();
    if (m_Banner)
        m_Banner->hide();
    hide();
    deleteLater();
}

int CaliperDrawing::type() const
{
    return Quellmar::GraphicsType_Caliper;
}

void CaliperDrawing::showEvent(QShowEvent* event)
{
    QGraphicsProxyWidget::showEvent(event);
    m_View->grabMouse();
    m_View->grabKeyboard();
    if (m_CenterCursor) {
        const QPoint centre(qRound(m_ActiveArea.x() + m_ActiveArea.width() / 2),
                            qRound(m_ActiveArea.y() + m_ActiveArea.height() / 2));
        QCursor::setPos(m_View->mapToGlobal(centre));
    }
    setPos(m_ActiveArea.topLeft());
    if (m_Banner) {
        m_Banner->move(helpBannerPlace(m_Scene->getHost(), m_Banner));
        m_Banner->show();
        m_Banner->raise();
    }
}

// --- cursor -----------------------------------------------------------------

Qt::CursorShape CursorController::shapeOf(int interaction)
{
    switch (interaction) {
    case Measure:
    case Annotate:
    case Select:
        return Qt::CrossCursor;
    case Move:
        return Qt::SizeAllCursor;
    case Text:
        return Qt::IBeamCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void CursorController::setShape(Qt::CursorShape shape)
{
    if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
        return;
    }
    if (m_Scene && m_Scene->getView())
        static_cast<QGraphicsView*>(m_Scene->getView())->viewport()->setCursor(QCursor(shape));
}

void CursorController::setInteraction(CursorController::Interaction interaction)
{
    setShape(shapeOf(interaction));
}
