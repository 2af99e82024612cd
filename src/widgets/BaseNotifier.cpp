#include "widgets/BaseNotifier.h"

#include "core/Quellmar.h"
#include "core/RootPath.h"
#include "widgets/KitServices.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

BaseNotifier::BaseNotifier(const QString& text, QWidget* parent, int timeout)
    : QFrame(parent)
    , m_timer(new ClockTimer(this))
    , m_timeout(timeout)
    , m_text(Quellmar::deviceText(text))
    , m_label(new QLabel(m_text, this))
{
    setAttribute(Qt::WA_Hover);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    m_label->setAutoFillBackground(false);
    m_label->setStyleSheet(QStringLiteral("background-color: transparent; font-weight: bold;"));
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, &QWidget::close);
}

void BaseNotifier::setTextColor(const QColor& color)
{
    m_label->setText(QStringLiteral("<font color=%1>%2</font>").arg(color.name(), m_text));
}

void BaseNotifier::setOrientationGeometry()
{
    adjustSize();
    QWidget* parent = parentWidget();
    const int pw = parent ? parent->width() : 0;
    const int ph = parent ? parent->height() : 0;
    const int w = width();
    const int h = height();
    switch (m_orientation) {
    case TopLeft:
        move(0, 25);
        break;
    case TopCenter:
        move(pw / 2 - w / 2, 25);
        break;
    case TopRight:
        move(pw - w - 65, 25);
        break;
    case BottomCenter:
        move(pw / 2 - w / 2, ph - h - 30);
        break;
    case BottomRight:
        move(pw - w - 65, ph - h - 30);
        break;
    case BottomLeft:
    default:
        move(0, ph - h - 30);
        break;
    }
    stepAboveTheTagLine();
}

void BaseNotifier::stepAboveTheTagLine()
{
    // The patient tag line stands at the foot of the image; a toast at the
    // bottom goes above it rather than over it.
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    QRect own = geometry();
    for (QGraphicsView* view : parent->findChildren<QGraphicsView*>()) {
        if (!view->isVisible() || !view->scene())
            continue;
        for (QGraphicsItem* item : view->scene()->items()) {
            if (item->type() != Quellmar::GraphicsType_Rfid || !item->isVisible())
                continue;
            const QRect inView = view->mapFromScene(item->sceneBoundingRect()).boundingRect();
            const QRect tag(view->viewport()->mapTo(parent, inView.topLeft()), inView.size());
            if (tag.intersects(own))
                own.moveBottom(tag.top() - 4);
        }
    }
    if (own.topLeft() != pos())
        move(own.topLeft());
}

void BaseNotifier::show()
{
    if (QWidget* parent = parentWidget()) {
        for (BaseNotifier* other : parent->findChildren<BaseNotifier*>(QString(), Qt::FindDirectChildrenOnly))
            if (other != this && other->m_timeout > 0 && other->isVisible())
                other->close();
    }
    setOrientationGeometry();
    QFrame::show();
    raise();
    if (m_timeout > 0)
        m_timer->start(m_timeout);
}

void BaseNotifier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 2, 2);
    painter.fillPath(path, m_backgroundColor);
}

BaseNotifier* BaseNotifier::toast(const QString& text, QWidget* parent, int timeout)
{
    return new BaseNotifier(text, parent, timeout);
}

BaseNotifier* BaseNotifier::toast(const QString& text, const QColor& background, QWidget* parent, int timeout)
{
    auto* notifier = new BaseNotifier(text, parent, timeout);
    notifier->setBackgroundColor(background);
    return notifier;
}

BaseNotifier* BaseNotifier::toast(const QString& text, NotifierOrientation orientation, QWidget* parent, int timeout)
{
    auto* notifier = new BaseNotifier(text, parent, timeout);
    notifier->setOrientation(orientation);
    return notifier;
}

void BaseNotifier::show(const QString& text, const QColor& background, const QColor& textColor, int timeout)
{
    auto* notifier = new BaseNotifier(text, KitServices::Instance()->mainWindow(), timeout);
    if (background.isValid())
        notifier->setBackgroundColor(background);
    if (textColor.isValid())
        notifier->setTextColor(textColor);
    notifier->show();
}

BaseNotifier* BaseNotifier::standard(const QString& text, const QColor& background, int timeout, QWidget* parent)
{
    if (!parent)
        parent = KitServices::Instance()->mainWindow();
    auto* notifier = new BaseNotifier(text, parent, timeout);
    notifier->setBackgroundColor(background);
    return notifier;
}

void BaseNotifier::toastSuccess(const QString& text, int timeout, QWidget* parent)
{
    KitServices::Instance()->beepSuccess(false);
    standard(text, Qt::darkGreen, timeout, parent)->show();
}

void BaseNotifier::toastWarning(const QString& text, int timeout, QWidget* parent)
{
    KitServices::Instance()->beepWarning(false);
    BaseNotifier* notifier = standard(text, Qt::yellow, timeout, parent);
    notifier->setTextColor(Qt::black);
    notifier->show();
}

void BaseNotifier::toastError(const QString& text, int timeout, QWidget* parent)
{
    KitServices::Instance()->beepCritical(false);
    standard(text, Qt::red, timeout, parent)->show();
}
