#include "dialogs/BaseProgressDialog.h"
#include "dialogs/BoxHold.h"

#include "core/Log.h"
#include "settings/Settings.h"
#include "widgets/KitServices.h"
#include "widgets/OutsideTextLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QRandomGenerator>

namespace {

const char* const c_TitleStyle = "        color: black;        padding: 6px;        border: none; /*3px solid black; */"
                                 "        border-top-right-radius: 5px;        border-top-left-radius: 5px;"
                                 "        font-weight: bold;        background-color: #ff732d";
constexpr int c_DefaultScreensaverMs = 30000;
constexpr int c_MovementMs = 2000;

// A draw from 0 to range - 1: the 32-bit number times the range, shifted.
int draw(int range)
{
    if (range <= 0)
        return 0;
    return int((quint64(QRandomGenerator::global()->generate()) * quint64(range)) >> 32);
}

} // namespace

BaseProgressDialog::BaseProgressDialog(const QString& title, const QString& message, int minimum, int maximum,
                                       QWidget* parent)
    : QDialog(parent)
    , m_mainLayout(new QVBoxLayout(this))
    , m_formLayout(new QFormLayout)
    , m_titleLabel(new OutsideTextLabel(title, this))
    , m_messageLabel(new OutsideTextLabel(message, this))
    , m_progressBar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("BaseProgressDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("#BaseProgressDialog {border: 3px solid black; background: #666;}"));
    m_mainLayout->setContentsMargins(3, 3, 3, 3);
    m_titleLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setStyleSheet(QString::fromLatin1(c_TitleStyle));
    m_mainLayout->addWidget(m_titleLabel);
    m_formLayout->setContentsMargins(3, 3, 3, 3);
    m_messageLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    m_messageLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_formLayout->addRow(m_messageLabel);
    m_progressBar->setValue(minimum);
    m_progressBar->setRange(minimum, maximum);
    m_formLayout->addRow(m_progressBar);
    m_mainLayout->insertLayout(1, m_formLayout);
    adjustSize();
    m_titleLabel->setMinimumWidth(width());
    m_messageLabel->setMinimumWidth(width());
}

BaseProgressDialog::BaseProgressDialog(const QString& title, const QString& message, QWidget* parent)
    : BaseProgressDialog(title, message, 0, 100, parent)
{
}

BaseProgressDialog* BaseProgressDialog::progress(const QString& title, const QString& message, int minimum, int maximum)
{
    return new BaseProgressDialog(title, message, minimum, maximum, KitServices::Instance()->mainWindow());
}

void BaseProgressDialog::updateProgress(int val)
{
    m_progressBar->setValue(val);
    // May close and delete this dialog: nothing of it is touched afterwards.
    QCoreApplication::processEvents();
}

void BaseProgressDialog::updateMessage(QString msg)
{
    const int measured = m_messageLabel->fontMetrics().boundingRect(msg).width();
    m_messageLabel->setText(msg);
    if (measured - 1 >= m_messageLabel->minimumWidth()) {
        m_mainLayout->activate();
        adjustSize();
        m_messageLabel->setMinimumWidth(m_messageLabel->width());
    }
}

void BaseProgressDialog::updateProgressAndMessage(int val, QString msg)
{
    QPointer<BaseProgressDialog> self(this);
    updateMessage(msg);
    if (self)
        updateProgress(val);
}

int BaseProgressDialog::exec()
{
    const BoxHold hold;
    const BoxSoftKeys softKeys(this);
    return QDialog::exec();
}

void BaseProgressDialog::showEvent(QShowEvent* event)
{
    m_windowReturn.remember(this);
    QDialog::showEvent(event);
}

void BaseProgressDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    m_windowReturn.giveBack(this);
}

void BaseProgressDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    QWidget* parent = parentWidget();
    const int pw = parent ? parent->width() : 1024;
    const int ph = parent ? parent->height() : 768;
    move((pw - width()) / 2, (ph - height()) / 2);
}

void BaseProgressDialog::reject()
{
    if (m_cancellable)
        QDialog::reject();
}

ProgressScreensaverDialog::ProgressScreensaverDialog(const QString& title, const QString& message, QWidget* parent)
    : BaseProgressDialog(title, message, 0, 100, parent)
    , m_screensaverTimer(new QTimer(this))
    , m_movementTimer(new QTimer(this))
{
    int timeout = c_DefaultScreensaverMs;
    if (SettingsObject* setting = Settings::Instance()->getSetting(SettingName::DeepPowerDownTimeout)) {
        bool ok = false;
        const double minutes = setting->getCurrentOption().toDouble(&ok);
        if (ok) {
            timeout = int(minutes * 60000);
            LOGD << "Screensaver timeout: " << timeout;
        } else {
            LOGE << "Failed to get screensaver timeout from DeepPowerDownTimeout setting";
        }
    }
    m_screensaverTimer->setInterval(timeout);
    m_screensaverTimer->setSingleShot(true);
    connect(m_screensaverTimer, &QTimer::timeout, this, &ProgressScreensaverDialog::startScreensaver);
    m_screensaverTimer->start();
    m_movementTimer->setInterval(c_MovementMs);
    connect(m_movementTimer, &QTimer::timeout, this, &ProgressScreensaverDialog::handleMovement);
    m_progressBar->setMaximumWidth(300);
    m_messageLabel->setMaximumWidth(300);
    QApplication::setOverrideCursor(Qt::BlankCursor);
    m_savedStyleSheet = styleSheet();
}

ProgressScreensaverDialog::~ProgressScreensaverDialog()
{
    m_screensaverTimer->stop();
    QApplication::restoreOverrideCursor();
}

void ProgressScreensaverDialog::updateMessage(QString msg)
{
    if (m_screensaverActive)
        m_messageLabel->setText(msg);
    else
        BaseProgressDialog::updateMessage(msg);
}

void ProgressScreensaverDialog::finished()
{
    m_finished = true;
    updateProgressAndMessage(100, QStringLiteral("Complete. Press Freeze to Exit."));
}

void ProgressScreensaverDialog::startScreensaver()
{
    LOGD << "Screensaver Start";
    m_titleLabel->hide();
    m_formLayout->removeWidget(m_messageLabel);
    m_formLayout->removeWidget(m_progressBar);
    setStyleSheet(QStringLiteral("background-color: black;"));
    m_screensaverActive = true;
    setGeometry(0, 0, 1024, 768);
    m_movementTimer->start();
}

void ProgressScreensaverDialog::stopScreensaver()
{
    m_movementTimer->stop();
    m_titleLabel->show();
    setStyleSheet(m_savedStyleSheet);
    m_formLayout->removeWidget(m_messageLabel);
    m_formLayout->removeWidget(m_progressBar);
    m_formLayout->addRow(m_messageLabel);
    m_formLayout->addRow(m_progressBar);
    m_screensaverActive = false;
    adjustSize();
    if (QWidget* window = KitServices::Instance()->mainWindow())
        window->update();
}

void ProgressScreensaverDialog::handleMovement()
{
    if (!m_screensaverActive)
        return;
    const int bw = m_progressBar->width();
    const int bh = m_progressBar->height();
    const int lh = m_messageLabel->height();
    const int x = draw(1024 - bw - 1);
    const int y = draw(768 - bh - lh - 1);
    m_messageLabel->move(x, y);
    m_progressBar->move(x, y + lh);
}

void ProgressScreensaverDialog::keyPressEvent(QKeyEvent* event)
{
    QPointer<ProgressScreensaverDialog> self(this);
    if (event->key() == Qt::Key_Escape) {
        if (m_finished) {
            // The job ended: its owner hears no cancel for it.
            m_cancellable = true;
            close();
            return;
        }
        if (m_cancellable) {
            LOGD << "Cancel operation";
            updateProgressAndMessage(100, QStringLiteral("Canceling"));
            if (!self)
                return;
            emit cancel();
            close();
            return;
        }
    }
    LOGD << "Restart screensaver timer";
    stopScreensaver();
    m_screensaverTimer->start();
    event->accept();
}

void ProgressScreensaverDialog::resizeEvent(QResizeEvent* event)
{
    if (m_screensaverActive)
        return;
    BaseProgressDialog::resizeEvent(event);
}
