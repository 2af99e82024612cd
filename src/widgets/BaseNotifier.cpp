#include "widgets/BaseNotifier.h"

#include "core/Quellmar.h"
#include "core/RootPath.h"
#include "graphicsItems/RfidTagItem.h"
#include "widgets/KitServices.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const char* const c_LabelStyle = "background-color: transparent; font-weight: bold;";

} // namespace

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
    // A toast's text may carry outside text (a tag the reader sent, a file
    // name from a stick): it is shown as it is, never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QLatin1String(c_LabelStyle));
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, &QWidget::close);
}

void BaseNotifier::setTextColor(const QColor& color)
{
    m_textColor = color;
    setLabelText(m_text);
}

void BaseNotifier::setLabelText(const QString& text)
{
    if (m_textColor.isValid()) {
        m_label->setTextFormat(Qt::RichText);
        m_label->setText(QStringLiteral("<font color=%1>%2</font>").arg(m_textColor.name(), text.toHtmlEscaped()));
    } else {
        m_label->setTextFormat(Qt::PlainText);
        m_label->setText(text);
    }
}

void BaseNotifier::fitTheWidth(int available)
{
    if (available <= 0 || width() <= available)
        return;
    // The long failures ("Failed to write the image to the USB: Could not
    // replace ...") ran past the 1024 px screen with their cause; a smaller
    // type keeps the whole line first.
    m_label->ensurePolished();
    int px = QFontInfo(m_label->font()).pixelSize();
    while (width() > available && px > c_MinFontPx) {
        --px;
        m_label->setStyleSheet(QStringLiteral("%1 font-size: %2px;").arg(QLatin1String(c_LabelStyle)).arg(px));
        adjustSize();
    }
    if (width() <= available)
        return;
    // Still too wide in the smallest type: the middle goes, so that the verb
    // at the start and the cause at the end are read.
    const int frame = width() - m_label->sizeHint().width();
    setLabelText(m_label->fontMetrics().elidedText(m_text, Qt::ElideMiddle, available - frame));
    adjustSize();
}

void BaseNotifier::setOrientationGeometry()
{
    adjustSize();
    QWidget* parent = parentWidget();
    const int pw = parent ? parent->width() : 0;
    const int ph = parent ? parent->height() : 0;
    if (parent)
        fitTheWidth(m_orientation == TopRight || m_orientation == BottomRight ? pw - 65 : pw);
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
            // By its class: the tag item reports the type of the proxy it
            // is (QGraphicsProxyWidget's), never GraphicsType_Rfid.
            if (!item->isVisible() || !qobject_cast<RfidTagItem*>(item->toGraphicsObject()))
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

void BaseNotifier::stepClearOf(const QList<BaseNotifier*>& staying)
{
    // Beside the ones that stay, away from the edge it sits at: above them
    // at the bottom, below them at the top, 4 px apart.
    const bool atTop = m_orientation == TopLeft || m_orientation == TopCenter || m_orientation == TopRight;
    QRect own = geometry();
    for (int round = 0; round <= staying.size(); ++round) {
        bool moved = false;
        for (const BaseNotifier* other : staying) {
            const QRect theirs = other->geometry();
            if (!theirs.intersects(own))
                continue;
            if (atTop)
                own.moveTop(theirs.bottom() + 1 + 4);
            else
                own.moveBottom(theirs.top() - 1 - 4);
            moved = true;
        }
        if (!moved)
            break;
    }
    if (own.topLeft() != pos())
        move(own.topLeft());
}

void BaseNotifier::show()
{
    QList<BaseNotifier*> staying;
    if (QWidget* parent = parentWidget()) {
        for (BaseNotifier* other : parent->findChildren<BaseNotifier*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other == this || other->m_timeout <= 0 || !other->isVisible())
                continue;
            // A failure is not wiped by the confirmation that follows it
            // (a restart that failed inside the exam type's change, and the
            // exam type's name at once): it stays its time.
            if (other->m_rank > m_rank)
                staying << other;
            else
                other->close();
        }
    }
    setOrientationGeometry();
    stepClearOf(staying);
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

void BaseNotifier::show(const QString& text, const QColor& background, const QColor& textColor, int timeout, Rank rank)
{
    auto* notifier = new BaseNotifier(text, KitServices::Instance()->mainWindow(), timeout);
    notifier->m_rank = rank;
    if (background.isValid())
        notifier->setBackgroundColor(background);
    if (textColor.isValid())
        notifier->setTextColor(textColor);
    notifier->show();
}

BaseNotifier* BaseNotifier::standard(const QString& text, const QColor& background, int timeout, QWidget* parent,
                                     Rank rank)
{
    if (!parent)
        parent = KitServices::Instance()->mainWindow();
    auto* notifier = new BaseNotifier(text, parent, timeout);
    notifier->setBackgroundColor(background);
    notifier->m_rank = rank;
    return notifier;
}

void BaseNotifier::toastSuccess(const QString& text, int timeout, QWidget* parent)
{
    KitServices::Instance()->beepSuccess(false);
    standard(text, Qt::darkGreen, timeout, parent, Rank::Notice)->show();
}

void BaseNotifier::toastWarning(const QString& text, int timeout, QWidget* parent)
{
    KitServices::Instance()->beepWarning(false);
    BaseNotifier* notifier = standard(text, Qt::yellow, timeout, parent, Rank::Warning);
    notifier->setTextColor(Qt::black);
    notifier->show();
}

void BaseNotifier::toastError(const QString& text, int timeout, QWidget* parent)
{
    KitServices::Instance()->beepCritical(false);
    standard(text, Qt::red, timeout, parent, Rank::Failure)->show();
}
