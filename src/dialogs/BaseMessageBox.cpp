#include "dialogs/BaseMessageBox.h"
#include "dialogs/BoxHold.h"

#include "core/RootPath.h"
#include "widgets/FocusKeys.h"
#include "widgets/KeypadButtons.h"
#include "widgets/KitServices.h"
#include "widgets/OutsideTextLabel.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QStyle>

namespace {

const char* const c_TitleStyle = "        color: black;        padding: 6px;        border: none; /*3px solid black; */"
                                 "        border-top-right-radius: 5px;        border-top-left-radius: 5px;"
                                 "        font-weight: bold;        background-color: #ff732d";

QStyle::StandardPixmap iconFor(BaseMessageBox::Type type)
{
    switch (type) {
    case BaseMessageBox::CRITICAL:
    case BaseMessageBox::CRITICAL_NO_EXIT:
        return QStyle::SP_MessageBoxCritical;
    case BaseMessageBox::WARNING:
        return QStyle::SP_MessageBoxWarning;
    case BaseMessageBox::SUCCESS:
        return QStyle::SP_DialogApplyButton;
    case BaseMessageBox::QUESTION:
        return QStyle::SP_MessageBoxQuestion;
    case BaseMessageBox::INFORMATION:
    case BaseMessageBox::NOTIFICATION:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

} // namespace

BaseMessageBox::BaseMessageBox(Type type, const QString& title, const QString& text, const QStringList& buttons,
                               QWidget* parent)
    : QDialog(parent)
    , m_type(type)
{
    m_textLabel = new OutsideTextLabel(Quellmar::deviceText(text));
    m_textLabel->setWordWrap(true);
    build(title, m_textLabel, buttons, false);
}

BaseMessageBox::BaseMessageBox(Type type, const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent)
    , m_type(type)
{
    m_textLabel = new OutsideTextLabel(Quellmar::deviceText(text));
    m_textLabel->setWordWrap(true);
    build(title, m_textLabel, QStringList(), true);
}

BaseMessageBox::BaseMessageBox(Type type, const QString& title, QWidget* content, const QStringList& buttons,
                               QWidget* parent)
    : QDialog(parent)
    , m_type(type)
{
    build(title, content, buttons, false);
}

void BaseMessageBox::build(const QString& title, QWidget* content, const QStringList& buttons, bool fixTitleWidth)
{
    setObjectName(QStringLiteral("BaseMessageBox"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("#") + objectName() + QStringLiteral(" {border: 3px solid black; background: #666;}"));
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(3, 3, 3, 3);
    m_titleLayout = new QHBoxLayout;

    auto* iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("MessageBoxIcon"));
    iconLabel->setPixmap(style()->standardIcon(iconFor(m_type), nullptr, this).pixmap(32, 32));

    m_titleLabel = new OutsideTextLabel(Quellmar::deviceText(title));
    m_titleLabel->setObjectName(QStringLiteral("MessageBoxTitle"));
    m_titleLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setStyleSheet(QString::fromLatin1(c_TitleStyle));
    // The title is read whole: the box is at least as wide as it (a box
    // without buttons was held to the width it had before its layout, which
    // cut "Backup successfully restored" after a few words); beyond the
    // screen's width it wraps.
    Q_UNUSED(fixTitleWidth)
    constexpr int c_WidestTitle = 1024 - 2 * 24;
    if (m_titleLabel->sizeHint().width() > c_WidestTitle)
        m_titleLabel->setWordWrap(true);
    m_titleLabel->setMinimumWidth(qMin(m_titleLabel->sizeHint().width(), c_WidestTitle));
    m_titleLayout->addWidget(m_titleLabel, 1, Qt::AlignLeft);
    m_titleLayout->setSizeConstraint(QLayout::SetMaximumSize);
    m_mainLayout->insertLayout(0, m_titleLayout);

    auto* form = new QFormLayout;
    form->setContentsMargins(3, 3, 3, 3);
    auto* panel = new QWidget;
    panel->setStyleSheet(QStringLiteral("background: #666;"));
    auto* row = new QHBoxLayout(panel);
    row->addWidget(iconLabel);
    row->addWidget(content);
    form->addRow(panel);

    if (!buttons.isEmpty() && m_type != CRITICAL_NO_EXIT) {
        auto* buttonRow = new QHBoxLayout;
        for (const QString& text : buttons) {
            auto* button = new BasePushButton(text, this);
            buttonRow->addWidget(button);
            const QString upper = text.toUpper();
            if (upper == QLatin1String("OK") || upper == QLatin1String("YES"))
                connect(button, &QPushButton::clicked, this, [this] {
                    close();
                    emit ok();
                });
            else if (upper == QLatin1String("NO"))
                connect(button, &QPushButton::clicked, this, [this] {
                    close();
                    emit no();
                });
            else if (upper == QLatin1String("CANCEL"))
                connect(button, &QPushButton::clicked, this, [this] {
                    close();
                    emit cancel();
                });
            button->setFocus();
        }
        form->addRow(buttonRow);
    }
    m_mainLayout->insertLayout(1, form);
    adjustSize();
    m_titleLabel->setMinimumWidth(width());
}

// The signals are emitted after close(); with WA_DeleteOnClose the box is
// only deleted later, so emitting from it is safe.

BaseMessageBox* BaseMessageBox::successOk(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(SUCCESS, title, text, {"OK"}, parent);
}

BaseMessageBox* BaseMessageBox::informationOk(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(INFORMATION, title, text, {"OK"}, parent);
}

BaseMessageBox* BaseMessageBox::warningOk(const QString& title, const QString& text, QWidget* parent)
{
    KitServices::Instance()->beepWarning(false);
    return new BaseMessageBox(WARNING, title, text, {"OK"}, parent);
}

BaseMessageBox* BaseMessageBox::warningYesNo(const QString& title, const QString& text, QWidget* parent)
{
    KitServices::Instance()->beepWarning(false);
    return new BaseMessageBox(WARNING, title, text, {"YES", "NO"}, parent);
}

BaseMessageBox* BaseMessageBox::criticalOk(const QString& title, const QString& text, QWidget* parent)
{
    KitServices::Instance()->beepCritical(false);
    return new BaseMessageBox(CRITICAL, title, text, {"OK"}, parent);
}

BaseMessageBox* BaseMessageBox::question(const QString& title, const QString& text, const QStringList& buttons,
                                         QWidget* parent)
{
    return new BaseMessageBox(QUESTION, title, text, buttons, parent);
}

BaseMessageBox* BaseMessageBox::questionOkCancel(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(QUESTION, title, text, {"OK", "CANCEL"}, parent);
}

BaseMessageBox* BaseMessageBox::questionYesNo(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(QUESTION, title, text, {"YES", "NO"}, parent);
}

BaseMessageBox* BaseMessageBox::questionYesNo(const QString& title, QWidget* content, QWidget* parent)
{
    return new BaseMessageBox(QUESTION, title, content, {"YES", "NO"}, parent);
}

BaseMessageBox* BaseMessageBox::questionOk(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(QUESTION, title, text, {"OK"}, parent);
}

BaseMessageBox* BaseMessageBox::success(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(SUCCESS, title, text, parent);
}

BaseMessageBox* BaseMessageBox::information(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(INFORMATION, title, text, parent);
}

BaseMessageBox* BaseMessageBox::question(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(QUESTION, title, text, parent);
}

BaseMessageBox* BaseMessageBox::warning(const QString& title, const QString& text, QWidget* parent)
{
    KitServices::Instance()->beepWarning(false);
    return new BaseMessageBox(WARNING, title, text, parent);
}

BaseMessageBox* BaseMessageBox::critical(const QString& title, const QString& text, QWidget* parent)
{
    KitServices::Instance()->beepCritical(false);
    return new BaseMessageBox(CRITICAL, title, text, parent);
}

BaseMessageBox* BaseMessageBox::criticalNoExit(const QString& title, const QString& text, QWidget* parent)
{
    return new BaseMessageBox(CRITICAL_NO_EXIT, title, text, parent);
}

int BaseMessageBox::showCritical(const QString& title, const QString& text, QWidget* parent)
{
    return criticalOk(title, text, parent)->exec();
}

void BaseMessageBox::setRichText()
{
    if (m_textLabel)
        m_textLabel->setTextFormat(Qt::RichText);
}

void BaseMessageBox::keyPressEvent(QKeyEvent* event)
{
    if (m_type == CRITICAL_NO_EXIT) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    default:
        if (!stepFocusByArrow(event, FocusArrows::AllFour, [this](bool next) { focusNextPrevChild(next); }))
            QDialog::keyPressEvent(event);
    }
}

int BaseMessageBox::exec()
{
    const BoxHold hold;
    const BoxSoftKeys softKeys(this);
    return QDialog::exec();
}

void BaseMessageBox::showEvent(QShowEvent* event)
{
    KitServices* kit = KitServices::Instance();
    switch (m_type) {
    case WARNING:
        kit->beepWarning(false);
        break;
    case CRITICAL:
    case CRITICAL_NO_EXIT:
        kit->beepCritical(false);
        break;
    case SUCCESS:
        kit->beepSuccess(false);
        break;
    default:
        break;
    }
    m_windowReturn.remember(this);
    QDialog::showEvent(event);
    m_windowReturn.take(this);
}

void BaseMessageBox::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    m_windowReturn.giveBack(this);
}
