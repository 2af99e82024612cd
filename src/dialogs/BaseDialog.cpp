#include "dialogs/BaseDialog.h"
#include "dialogs/BoxHold.h"

#include "core/Log.h"
#include "widgets/BaseButtonBar.h"
#include "widgets/FocusKeys.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "widgets/OutsideTextLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor c_Background(68, 68, 68);
const QColor c_TitleColor(255, 115, 45);
const char* const c_TitleStyle = "        color: black;        padding: 6px;        border: none;"
                                 "        border-top-right-radius: %1px;        border-top-left-radius: %1px;"
                                 "        font-weight: bold;        background-color: %2";

void beepCritical(bool force)
{
    KitServices::Instance()->beepCritical(force);
}

void beepWarning(bool force)
{
    KitServices::Instance()->beepWarning(force);
}

} // namespace

BaseDialog::BaseDialog(const QString& title, DialogType type, QWidget* parent, bool showBack)
    : BaseDialog(title, type, Quellmar::Key_None, parent, showBack)
{
}

BaseDialog::BaseDialog(const QString& title, DialogType type, Quellmar::KeyCodes fKey, QWidget* parent, bool showBack)
    : QDialog(parent, Qt::WindowFlags())
    , m_title(title)
    , m_type(type)
    , m_fKey(fKey)
{
    setObjectName(title);
    setStyleSheet(QStringLiteral("background-color: %1;").arg(c_Background.name()));
    KitServices* kit = KitServices::Instance();

    if (m_type == ButtonBarArea) {
        m_buttonBar = kit->bottomButtonBar();
        if (m_buttonBar && m_buttonBar->isHidden()) {
            m_buttonBar->show();
            m_barShownByDialog = true;
        }
        if (m_buttonBar) {
            for (int i = 0; i < m_buttonBar->getButtonCount() - 1; ++i)
                m_menuActions << nullptr;
            auto* backAction = new QAction(tr("Back"), this);
            connect(backAction, &QAction::triggered, this, &BaseDialog::back);
            m_menuActions << backAction;
        }
    }

    QSize maximum(c_ScreenWidth, c_ScreenHeight);
    if (parentIsMainWindow())
        maximum -= QSize(kit->sideInfoWidth(), kit->topInfoHeight() + kit->bottomBarHeight());
    setMaximumSize(maximum);

    switch (m_type) {
    case FullScreen:
        setWindowFlags(Qt::FramelessWindowHint);
        setMaximumSize(c_ScreenWidth, c_ScreenHeight);
        setGeometry(0, 0, c_ScreenWidth, c_ScreenHeight);
        break;
    case ContentArea:
    case ButtonBarArea:
        setWindowFlags(Qt::FramelessWindowHint);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setGeometry(contentArea());
        break;
    case CenteredOnTop:
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        break;
    case BottomLeft:
    case TopRight:
    case Centered:
    case Embedded:
        setWindowFlags(Qt::FramelessWindowHint);
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        break;
    }

    m_mainLayout = new QVBoxLayout(this);
    const int border = getBorderWidth();
    m_mainLayout->setContentsMargins(border, border, border, border);
    if (m_type == Embedded)
        return;

    // Titles and messages name files, folders and peers: plain text.
    m_titleLabel = new OutsideTextLabel(m_title, this);
    m_titleLabel->setObjectName(QStringLiteral("DialogTitle"));
    m_titleLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setStyleSheet(QString::fromLatin1(c_TitleStyle).arg(5).arg(c_TitleColor.name()));
    fitTitle();
    m_titleLayout = new QHBoxLayout;
    m_titleLayout->addWidget(m_titleLabel, 1, Qt::AlignLeft);
    m_titleLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_mainLayout->insertLayout(0, m_titleLayout);

    setAttribute(Qt::WA_DeleteOnClose);

    if (showBack && m_type != ButtonBarArea) {
        m_backButton = new BasePushButton(QStringLiteral("Back"), this);
        m_mainLayout->insertWidget(2, m_backButton);
        connect(m_backButton, &QPushButton::clicked, this, &BaseDialog::back);
    }
}

BaseDialog::~BaseDialog()
{
    popMenuActions();
    KitServices* kit = KitServices::Instance();
    if (m_barShownByDialog && m_buttonBar && kit->stateSource() &&
        kit->stateSource()->currentStateId() == Quellmar::Normal)
        m_buttonBar->hide();
    if (m_type == ButtonBarArea && m_buttonBar) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == m_buttonBar || m_buttonBar->isAncestorOf(focus)) && kit->mainWindow())
            kit->mainWindow()->setFocus(Qt::OtherFocusReason);
    }
}

bool BaseDialog::parentIsMainWindow() const
{
    return parentWidget() && parentWidget() == KitServices::Instance()->mainWindow();
}

QRect BaseDialog::contentArea() const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return QRect(0, 0, c_ScreenWidth, c_ScreenHeight);
    if (!parentIsMainWindow())
        return parent->rect();
    const KitServices* kit = KitServices::Instance();
    const int top = kit->topInfoHeight();
    return QRect(0, top, parent->width() - kit->sideInfoWidth(), parent->height() - top - kit->bottomBarHeight());
}

QWidget* BaseDialog::getBackButton()
{
    return m_backButton;
}

void BaseDialog::setFKey(Quellmar::KeyCodes key)
{
    m_fKey = key;
    LOGD << "Set FKey: " << QMetaEnum::fromType<Quellmar::KeyCodes>().valueToKey(key);
}

void BaseDialog::setTitleVisible(const bool& visible)
{
    if (m_titleLabel)
        m_titleLabel->setVisible(visible);
}

void BaseDialog::setBackButtonVisible(const bool& visible)
{
    if (m_backButton)
        m_backButton->setVisible(visible);
}

void BaseDialog::setTitle(const QString& title)
{
    m_title = title;
    if (m_titleLabel) {
        m_titleLabel->setText(title);
        fitTitle();
    }
}

// The title strip spans the dialog, and a dialog that sizes itself is at
// least as wide as its title (within the screen).
void BaseDialog::fitTitle()
{
    const int border = getBorderWidth();
    const int whole = qMin(m_titleLabel->sizeHint().width(), maximumWidth() - 2 * border);
    m_titleLabel->setMinimumWidth(qMax(width() - 2 * border, whole));
}

void BaseDialog::addToContentLayout(QLayout* layout)
{
    layout->setContentsMargins(5, 0, 5, 0);
    if (m_mainLayout->count() < 2)
        m_mainLayout->addLayout(layout);
    else
        m_mainLayout->insertLayout(1, layout);
    keepBackLast();
    if (isVisible())
        adjustSize();
}

void BaseDialog::keepBackLast()
{
    // Content is reparented after the Back button was made; the focus chain
    // keeps creation order, so Back is moved behind the content again:
    // behind its last widget that takes the focus (the chain cannot be
    // reordered after one that takes none, such as a form's row label).
    if (!m_backButton)
        return;
    QWidget* last = nullptr;
    for (QWidget* w = nextInFocusChain(); w && w != this && isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            last = w;
    if (last && last != m_backButton)
        setTabOrder(last, m_backButton);
}

void BaseDialog::addToContentLayout(QFormLayout* layout)
{
    layout->setVerticalSpacing(10);
    layout->setRowWrapPolicy(QFormLayout::DontWrapRows);
    layout->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setLabelAlignment(Qt::AlignRight);
    addToContentLayout(static_cast<QLayout*>(layout));
}

void BaseDialog::back()
{
    if (m_type == Embedded)
        return;
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    switch (m_backBehavior) {
    case Close:
        close();
        break;
    case Accept:
        accept();
        break;
    default:
        reject();
    }
}

void BaseDialog::pushMenuActions()
{
    if (m_menuActionsPushed || m_menuActions.isEmpty() || !m_buttonBar)
        return;
    m_buttonBar->pushActionList(m_menuActions);
    m_menuActionsPushed = true;
}

void BaseDialog::popMenuActions()
{
    if (!m_menuActionsPushed)
        return;
    m_menuActionsPushed = false;
    if (m_buttonBar)
        m_buttonBar->popActionList(m_menuActions, false);
}

int BaseDialog::getBorderWidth() const
{
    switch (m_type) {
    case BottomLeft:
    case CenteredOnTop:
    case TopRight:
    case Centered:
        return m_borderVisible ? 2 : 0;
    default:
        return 0;
    }
}

void BaseDialog::setBorderVisible(bool visible)
{
    if (visible == m_borderVisible)
        return;
    m_borderVisible = visible;
    const int border = getBorderWidth();
    m_mainLayout->setContentsMargins(border, border, border, border);
    if (m_titleLabel)
        fitTitle();
    update();
}

void BaseDialog::adjustSize()
{
    placeForType();
}

void BaseDialog::placeForType()
{
    switch (m_type) {
    case BottomLeft:
    case CenteredOnTop:
    case TopRight:
    case Centered:
    case Embedded:
        QDialog::adjustSize();
        break;
    default:
        break;
    }
    QWidget* parent = parentWidget();
    const KitServices* kit = KitServices::Instance();
    const bool main = parentIsMainWindow();
    const int th = main ? kit->topInfoHeight() : 0;
    const int sw = main ? kit->sideInfoWidth() : 0;
    const int bh = main ? kit->bottomBarHeight() : 0;
    const int w = width();
    const int h = height();
    switch (m_type) {
    case FullScreen:
        setGeometry(0, 0, c_ScreenWidth, c_ScreenHeight);
        break;
    case ContentArea:
    case ButtonBarArea:
        setGeometry(contentArea());
        break;
    case BottomLeft:
        move(0, (parent ? parent->height() - bh : c_ScreenHeight) - h);
        break;
    case CenteredOnTop:
    case Centered:
        if (parent)
            move((parent->width() - 1) / 2 - w / 2, (parent->height() - 1) / 2 - h / 2);
        break;
    case TopRight:
        if (parent)
            move(sw > 0 ? qMax(parent->width() - sw - w - 1, 0) : parent->width() - w - 1, th);
        break;
    case Embedded:
        break;
    }
    if (m_titleLabel)
        fitTitle();
}

void BaseDialog::usePanelLook(const QString& objectName)
{
    setObjectName(objectName);
    setContentsMargins(0, 0, 0, 5);
    setStyleSheet(QStringLiteral("background-color: #444"));
}

void BaseDialog::reflowLayout()
{
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->layout()) {
            child->layout()->invalidate();
            child->layout()->activate();
        }
        child->updateGeometry();
    }
    updateGeometry();
}

void BaseDialog::deleteWidgets(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* nested = item->layout()) {
            deleteWidgets(nested);
            delete nested; // the nested layout is its own item
            continue;
        }
        delete item->widget();
        delete item;
    }
}

void BaseDialog::makeMessageDialog(const QString& text, QStyle::StandardPixmap icon, void (*beep)(bool))
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(5, 5, 5, 5);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto* iconLabel = new QLabel(this);
    iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    row->addWidget(iconLabel);
    auto* textLabel = new OutsideTextLabel(text, this);
    textLabel->setWordWrap(true);
    row->addWidget(textLabel);
    addToContentLayout(column);
    beep(false);
}

bool BaseDialog::makeErrorDialog(bool isError, const QString& text)
{
    if (isError)
        makeMessageDialog(text, QStyle::SP_MessageBoxCritical, &beepCritical);
    return isError;
}

bool BaseDialog::makeWarningDialog(bool isWarning, const QString& text)
{
    if (isWarning)
        makeMessageDialog(text, QStyle::SP_MessageBoxWarning, &beepWarning);
    return isWarning;
}

bool BaseDialog::focusNextPrevChild(bool next)
{
    if (m_type == Embedded)
        return QDialog::focusNextPrevChild(next);
    // Without a focused child the walk starts at the dialog itself, which
    // stands in the focus chain before its children.
    QWidget* start = focusWidget();
    if (!start || (start != this && !isAncestorOf(start)))
        start = this;
    QWidget* candidate = start;
    for (;;) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == start)
            return false;
        const bool inside =
            isAncestorOf(candidate) || (m_type == ButtonBarArea && m_buttonBar && m_buttonBar->isAncestorOf(candidate));
        if (inside && candidate->isVisible() && candidate->isEnabled() && !candidate->focusProxy() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

void BaseDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool softKey = key >= Qt::Key_F1 && key <= Qt::Key_F5;
    // The soft key under the dialog's own Back closes it and nothing else:
    // handed on to the bar after the close, it would reach the entry the
    // bar shows there again. It works with the key dismissal off, too.
    if (m_menuActionsPushed && !m_menuActions.isEmpty() && key == Qt::Key_F1 + m_menuActions.size() - 1) {
        event->accept();
        back();
        return;
    }
    if (!m_keyDismissEnabled) {
        if (key == Qt::Key_Escape || softKey) {
            event->accept();
            return;
        }
    } else {
        if (m_fKey != Quellmar::Key_None && key == m_fKey) {
            close();
            return;
        }
        if (key == Qt::Key_Escape && m_type == Embedded) {
            event->ignore();
            return;
        }
        if (softKey) {
            close();
            // Handed on only to a bar that is shown: a dialog over a state
            // whose bar is hidden (the Lite's Review) gave the hidden bar
            // the key, and its menu or dialog opened over live scanning,
            // outside the menu mode, with the keyboard.
            BaseButtonBar* bar = KitServices::Instance()->bottomButtonBar();
            if (bar && bar->isVisible()) {
                bar->setFocus(Qt::TabFocusReason);
                QApplication::postEvent(bar,
                                        new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier,
                                                      QKeySequence(key).toString(QKeySequence::PortableText)));
            }
            return;
        }
    }
    if (!stepFocusByArrow(event, FocusArrows::UpDown, [this](bool next) { focusNextPrevChild(next); }))
        QDialog::keyPressEvent(event);
}

int BaseDialog::exec()
{
    const BoxHold hold;
    return QDialog::exec();
}

void BaseDialog::showEvent(QShowEvent* event)
{
    adjustSize();
    QDialog::showEvent(event);
    if (m_type == ButtonBarArea)
        pushMenuActions();
    if (m_type == Embedded)
        return;
    m_windowReturn.remember(this);
    activateWindow();
    QWidget* focus = QApplication::focusWidget();
    // The first child that takes the focus gets it. A page with nothing to
    // focus takes the focus itself, so that its keys (Back, Freeze, the soft
    // keys) reach it rather than the window below, unless a child the
    // dialog's own code focused before showing holds it (the window's focus
    // widget while the window is not yet active). On a page with Back on the
    // bar the step may land on a bar button, which the arrows reach from the
    // rows; that is not the page's own, and Freeze and the soft keys would
    // go to the bar, so the page takes the focus then too.
    if (focus && isAncestorOf(focus))
        return;
    focusNextPrevChild(true);
    QWidget* target = window()->focusWidget();
    if (!target || (target != this && !isAncestorOf(target)))
        setFocus(Qt::OtherFocusReason);
}

void BaseDialog::hideEvent(QHideEvent* event)
{
    popMenuActions();
    QWidget::hideEvent(event);
    // A dialog drawn inside a window keeps no focus once hidden: its window
    // would go on handing the keys to the hidden widget, and through it to
    // the hidden dialog. Qt's own step from a hidden focus walks this
    // dialog's chain, which has nothing visible left; the window takes the
    // focus instead, until the widget it came from takes it back.
    if (m_type != Embedded && !isWindow()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == this || isAncestorOf(focus)))
            window()->setFocus(Qt::OtherFocusReason);
    }
    m_windowReturn.giveBack(this);
}

void BaseDialog::setSeeThroughShade(int alpha)
{
    m_shade = qBound(0, alpha, 255);
    update();
}

void BaseDialog::paintEvent(QPaintEvent* event)
{
    if (m_shade > 0) {
        QPainter shade(this);
        shade.fillRect(rect(), QColor(0, 0, 0, m_shade));
    }
    QDialog::paintEvent(event);
    const int border = getBorderWidth();
    if (border == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool title = m_titleLabel && m_titleLabel->isVisible();
    const qreal titleBottom = title ? m_titleLabel->geometry().bottom() + 1 : 0;
    for (int i = 0; i < border; ++i) {
        const qreal e = i + 0.5;
        const qreal r = qMax(5 - i, 0);
        const qreal left = e, top = e, right = width() - e, bottom = height() - e;
        QPainterPath a;
        a.moveTo(left, bottom);
        a.lineTo(left, top + r);
        a.arcTo(QRectF(left, top, 2 * r, 2 * r), 180, -90);
        a.lineTo(right - r, top);
        a.arcTo(QRectF(right - 2 * r, top, 2 * r, 2 * r), 90, -90);
        QPainterPath b;
        b.moveTo(right, top + r);
        b.lineTo(right, bottom);
        b.lineTo(left, bottom);
        painter.setPen(QPen(c_Background.lighter(145), 1));
        painter.drawPath(a);
        painter.setPen(QPen(c_Background.darker(190), 1));
        painter.drawPath(b);
        if (title) {
            // The part beside the title is drawn in the title's colours.
            painter.save();
            painter.setClipRect(QRectF(0, 0, width(), titleBottom));
            painter.setPen(QPen(c_TitleColor.lighter(145), 1));
            painter.drawPath(a);
            painter.setPen(QPen(c_TitleColor.darker(190), 1));
            painter.drawPath(b);
            painter.restore();
        }
    }
}
