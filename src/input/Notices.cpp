#include "input/Notices.h"

#include "core/Log.h"
#include "settings/BuiltInSettings.h"
#include "settings/Settings.h"

#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTimer>

namespace {

const char* const c_AgreeText = "I have read and agree to the Trevanne Data Policy";
const char* const c_OptOutText = "I have read and would like to opt-out of the Trevanne Data Policy";

} // namespace

ScrollableNotice::ScrollableNotice(const QString& path, QWidget* parent)
    : QWidget(parent)
    , m_text(new QTextEdit)
    , m_layout(new QVBoxLayout)
{
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setReadOnly(true);
    m_text->setWordWrapMode(QTextOption::WordWrap);
    m_text->document()->setDefaultStyleSheet(QStringLiteral("body { color: black; }"));
    // The black text on a light page of its own: the dialogs' grey reaches
    // every child and left the notice black on dark grey.
    m_text->setStyleSheet(QStringLiteral("QTextEdit { background-color: #f2f2f2; border: 1px solid #777777; }"));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray bytes = file.readAll();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        m_text->setHtml(QString::fromUtf8(bytes));
    } else {
        m_text->setPlainText(QStringLiteral("Failed to load notice!"));
    }
    m_layout->addWidget(m_text);
    setLayout(m_layout);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusProxy(m_text);
    m_scrollConnection =
        connect(m_text->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollableNotice::scrolled);
    // Laid out again where it all fits (a dialog that grows after its first
    // show): nothing is left to scroll to, so it is read.
    m_rangeConnection = connect(m_text->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (!m_wasRead && max == 0 && m_text->isVisible())
            markRead();
    });
    m_text->installEventFilter(this);
}

void ScrollableNotice::markRead()
{
    disconnect(m_scrollConnection);
    disconnect(m_rangeConnection);
    m_wasRead = true;
    emit read();
}

void ScrollableNotice::scrolled(int value)
{
    if (!m_wasRead && value == m_text->verticalScrollBar()->maximum())
        markRead();
}

bool ScrollableNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_text)
        return QWidget::eventFilter(watched, event);
    QScrollBar* bar = m_text->verticalScrollBar();
    switch (event->type()) {
    case QEvent::Show:
        bar->setValue(0);
        QTimer::singleShot(0, this, [this] {
            if (!m_wasRead && !m_text->verticalScrollBar()->isVisible()) {
                m_text->setFocusPolicy(Qt::NoFocus);
                markRead();
            }
        });
        break;
    case QEvent::FocusIn:
        bar->setStyleSheet(QStringLiteral("border: 1px solid #ff732d"));
        break;
    case QEvent::FocusOut:
        bar->setStyleSheet(QStringLiteral("border: none"));
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up && bar->isVisible() && bar->value() == bar->minimum()) {
            focusNextPrevChild(false);
            return true;
        }
        if (key == Qt::Key_Down && (!bar->isVisible() || bar->value() == bar->maximum())) {
            if (!m_wasRead)
                markRead();
            emit focusAction();
            return true;
        }
        if (key == Qt::Key_Left && m_wasRead && m_text->hasFocus()) {
            focusNextPrevChild(false);
            return true;
        }
        if (key == Qt::Key_Right && m_wasRead && m_text->hasFocus()) {
            emit focusAction();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

PrivacyNotice::PrivacyNotice(QWidget* parent)
    : ScrollableNotice(QStringLiteral(":/notice/data-policy.htm"), parent)
    , m_optOut(new BaseCheckBox(QString::fromLatin1(c_OptOutText), this))
{
    auto* group = new QButtonGroup(this);
    SettingsCheckBox* agree = SettingsCheckBox::create(Settings::Instance()->getSetting(DataPolicySetting::Identifier),
                                                       QString::fromLatin1(c_AgreeText), this);
    if (agree) {
        // Shown unchecked for a fresh choice; building the notice writes
        // nothing back to the consent setting.
        const bool blocked = agree->blockSignals(true);
        agree->setChecked(false);
        agree->blockSignals(blocked);
        m_agree = agree;
    } else {
        LOGE << DataPolicySetting::Identifier << " setting not found";
        m_agree = new BaseCheckBox(QString::fromLatin1(c_AgreeText), this);
    }
    m_agree->setEnabled(false);
    m_agree->installEventFilter(this);
    connect(static_cast<QCheckBox*>(m_agree), &QCheckBox::stateChanged, this, [this](int state) {
        emit accepted(state != 0);
        if (m_optOutConnection)
            disconnect(m_optOutConnection);
    });
    m_optOut->setChecked(false);
    m_optOut->setEnabled(false);
    m_optOut->installEventFilter(this);
    m_optOutConnection = connect(m_optOut, &QAbstractButton::clicked, this, [this] {
        emit accepted(false);
        disconnect(m_optOutConnection);
    });
    group->addButton(m_optOut);
    group->addButton(m_agree);
    group->setExclusive(true);
    getLayout()->addWidget(m_agree);
    getLayout()->addWidget(m_optOut);
    connect(this, &ScrollableNotice::read, this, [this] {
        m_agree->setEnabled(true);
        m_agree->setFocus(Qt::TabFocusReason);
        m_optOut->setEnabled(true);
    });
    connect(this, &ScrollableNotice::focusAction, this, &PrivacyNotice::focusAccept);
}

void PrivacyNotice::focusAccept()
{
    m_agree->setFocus(Qt::TabFocusReason);
}

bool PrivacyNotice::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_agree || watched == m_optOut) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == m_agree && key == Qt::Key_Up) {
            getNoticeEdit()->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (watched == m_agree && key == Qt::Key_Down) {
            m_optOut->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (watched == m_optOut && key == Qt::Key_Up) {
            m_agree->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (watched == m_optOut && key == Qt::Key_Down) {
            focusNextPrevChild(true);
            return true;
        }
    }
    return ScrollableNotice::eventFilter(watched, event);
}

HelpTextBrowser::HelpTextBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDefaultStyleSheet(
        QStringLiteral("body { color: white; }b, strong { color: %1; }h2 { color: %1; }").arg("#ff732d"));
}

void HelpTextBrowser::setPageHtml(const QString& html)
{
    setHtml(html);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setTopMargin(0);
    format.setBottomMargin(6);
    cursor.mergeBlockFormat(format);
}

void HelpTextBrowser::appendStyleRules(const QString& rules)
{
    document()->setDefaultStyleSheet(document()->defaultStyleSheet() + rules);
}

LabelBanner::LabelBanner(QWidget* parent)
    : QWidget(parent)
{
    hide();
}

LabelBanner::LabelBanner(QWidget* parent, const QPoint& position)
    : LabelBanner(parent)
{
    setObjectName(QStringLiteral("LabelBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("#LabelBanner { background-color: rgba(0, 0, 0, 160); border-radius: 4px; }"
                                 "QLabel { color: white; background: transparent; }"));
    move(position);
}

void LabelBanner::createText(QList<QLabel*> labels)
{
    if (layout()) {
        LOGW << "LabelBanner already populated; ignoring createText";
        qDeleteAll(labels);
        return;
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(m_margins);
    for (QLabel* label : labels)
        row->addWidget(label);
    row->addStretch(0);
    setLayout(row);
    adjustSize();
}

void LabelBanner::createText(const QString& text)
{
    createText(QList<QLabel*>{new QLabel(text)});
}

void LabelBanner::createIconHint(const QIcon& icon, const QString& before, const QString& after, const QSize& iconSize)
{
    auto* picture = new QLabel;
    picture->setPixmap(icon.pixmap(iconSize, QIcon::Normal, QIcon::On));
    createText({new QLabel(before), picture, new QLabel(after)});
}

void LabelBanner::setLayoutMargins(const QMargins& margins)
{
    m_margins = margins;
    if (layout()) {
        layout()->setContentsMargins(margins);
        adjustSize();
    }
}
