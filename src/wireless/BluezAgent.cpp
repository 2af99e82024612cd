/*
 * Answers BlueZ's pairing requests on the system bus by asking the operator. Registration exports
 * this object's slots at a path and then announces that path to BlueZ; BlueZ's later calls arrive
 * as ordinary slot calls. A slot's normal return is the positive reply, while reject() turns the
 * same call into an error reply. The PIN and passkey slots wait in runPrompt(), which keeps the
 * open dialog in m_ActivePrompt so that Cancel() and the destructor can ask it to close.
 */
#include "wireless/BluezAgent.h"
#include "dialogs/StaticMessageBox.h"
#include "input/BaseLineEdit.h"
#include "widgets/OutsideTextLabel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// Pads with leading zeros, so 42 becomes "000042" and the operator sees the same six digits as on
// the other device.
QString sixDigits(uint value)
{
    return QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
}

// A proxy for the calls of one registration, gone with them.
std::unique_ptr<QDBusInterface> agentManager()
{
    auto manager =
        std::make_unique<QDBusInterface>(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                         QStringLiteral("org.bluez.AgentManager1"), QDBusConnection::systemBus());
    // The calls block the caller; without this they could wait for QtDBus's much longer default
    // time-out.
    manager->setTimeout(BluezAgent::c_CallTimeoutMs);
    return manager;
}
} // namespace

RelayInputDialog::RelayInputDialog(const QString& title, const QString& prompt, bool numeric, QWidget* parent)
    : QDialog(parent)
    , m_LineEdit(new BaseLineEdit(this))
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("RelayInputDialog_%1").arg(title));
    setStyleSheet(QStringLiteral("background-color: #444"));
    // runPrompt() reads accepted() and result() after exec() has returned, so closing must not
    // delete the dialog.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    // The prompt names the device by the name it gives itself.
    auto* label = new OutsideTextLabel(prompt, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    m_LineEdit->setFocusPolicy(Qt::StrongFocus);
    // This is only a hint to the input method and does not restrict the text, so RequestPasskey()
    // still has to parse what comes back.
    if (numeric)
        m_LineEdit->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addWidget(m_LineEdit);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QCoreApplication::translate("BaseDialog", "OK"), this);
    auto* cancel = new QPushButton(QCoreApplication::translate("BaseDialog", "Cancel"), this);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    setMinimumSize(360, 220);
    connect(ok, &QPushButton::clicked, this, &RelayInputDialog::handleOk);
    connect(m_LineEdit, &QLineEdit::returnPressed, this, &RelayInputDialog::handleOk);
    connect(cancel, &QPushButton::clicked, this, &RelayInputDialog::handleCancel);
}

void RelayInputDialog::handleOk()
{
    // One Return key press can arrive both as returnPressed and as a click on the dialog's default
    // button; the flag drops the second.
    if (m_Accepted)
        return;
    const QString text = m_LineEdit->text().trimmed();
    // An empty entry leaves the prompt open.
    if (text.isEmpty())
        return;
    m_Result = text;
    // The flag is set at once but the dialog closes later, when the queued accept() runs after the
    // current key or click handler. A Cancel in between is ignored and cannot clear the result.
    m_Accepted = true;
    QMetaObject::invokeMethod(this, "accept", Qt::QueuedConnection);
}

void RelayInputDialog::handleCancel()
{
    if (m_Accepted)
        return;
    m_Result.clear();
    QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
}

// Places the dialog by halving the parent's and its own size: a parent 480 wide and a dialog 360
// wide give x = 239 - 180 = 59. The entry takes the focus so that typing can start at once.
void RelayInputDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* parent = parentWidget())
        move((parent->width() - 1) / 2 - width() / 2, (parent->height() - 1) / 2 - height() / 2);
    m_LineEdit->setFocus(Qt::TabFocusReason);
}

BluezAgent::BluezAgent(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_DialogParent(dialogParent)
{
}

// An open prompt is asked to close first, then BlueZ is told to forget the agent while the object
// is still whole.
BluezAgent::~BluezAgent()
{
    dismissActivePrompt();
    unregisterAgent();
}

// A second call while registered succeeds without looking at its arguments; the first path stays
// in use until unregisterAgent().
bool BluezAgent::registerAsDefault(const QString& objectPath, const QString& capability)
{
    if (m_Registered)
        return true;
    m_ObjectPath = objectPath;
    QDBusConnection bus = QDBusConnection::systemBus();
    // The object is exported before BlueZ hears of it, because BlueZ may call the agent as soon as
    // it is registered. Each failure after this point withdraws the export, or a later attempt
    // would find the path taken.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots))
        return false;
    const std::unique_ptr<QDBusInterface> manager = agentManager();
    if (!manager->isValid()) {
        bus.unregisterObject(objectPath);
        return false;
    }
    // The path is wrapped in QDBusObjectPath because BlueZ expects the D-Bus type "object path"; a
    // plain QString would go out as a string and not match the method's signature.
    const QDBusMessage reply =
        manager->call(QStringLiteral("RegisterAgent"), QVariant::fromValue(QDBusObjectPath(objectPath)), capability);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        bus.unregisterObject(objectPath);
        return false;
    }
    // Not being the default agent still leaves ours in use for our pairings.
    manager->call(QStringLiteral("RequestDefaultAgent"), QVariant::fromValue(QDBusObjectPath(objectPath)));
    m_Registered = true;
    return true;
}

// The local export and state are dropped whether or not BlueZ answers, so registerAsDefault() can
// start afresh.
void BluezAgent::unregisterAgent()
{
    if (!m_Registered)
        return;
    const std::unique_ptr<QDBusInterface> manager = agentManager();
    if (manager->isValid())
        manager->call(QStringLiteral("UnregisterAgent"), QVariant::fromValue(QDBusObjectPath(m_ObjectPath)));
    QDBusConnection::systemBus().unregisterObject(m_ObjectPath);
    m_Registered = false;
    m_ObjectPath.clear();
}

// Gives the top-level window of the parent widget, or null once that widget has been destroyed, as
// the guarded pointer then clears itself.
QWidget* BluezAgent::getDialogParent() const
{
    return m_DialogParent ? m_DialogParent->window() : nullptr;
}

bool BluezAgent::askYesNo(const QString& title, const QString& text) const
{
    return StaticMessageBox::showQuestion(title, text, getDialogParent(),
                                          StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No),
                                          StaticMessageBox::Yes) == StaticMessageBox::Yes;
}

// Asks BlueZ for the name and address with two blocking calls. With a name the label is "name
// (address)", without one the address alone, and if neither can be read the object path, so a
// prompt still identifies the device.
QString BluezAgent::getDeviceLabel(const QDBusObjectPath& device) const
{
    QString name;
    QString address;
    QDBusInterface properties(QStringLiteral("org.bluez"), device.path(),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::systemBus());
    properties.setTimeout(c_CallTimeoutMs);
    if (properties.isValid()) {
        const QDBusReply<QDBusVariant> nameReply =
            properties.call(QStringLiteral("Get"), QStringLiteral("org.bluez.Device1"), QStringLiteral("Name"));
        if (nameReply.isValid())
            name = nameReply.value().variant().toString();
        const QDBusReply<QDBusVariant> addressReply =
            properties.call(QStringLiteral("Get"), QStringLiteral("org.bluez.Device1"), QStringLiteral("Address"));
        if (addressReply.isValid())
            address = addressReply.value().variant().toString();
    }
    if (!name.isEmpty())
        return QStringLiteral("%1 (%2)").arg(name, address);
    return address.isEmpty() ? device.path() : address;
}

// Works only inside a slot that D-Bus called, since it answers the current message. The error
// takes the place of the normal reply, so whatever the slot returns afterwards is not sent.
void BluezAgent::reject(const QString& message)
{
    sendErrorReply(QStringLiteral("org.bluez.Error.Rejected"), message);
}

bool BluezAgent::runPrompt(const QString& prompt, QString& entered)
{
    auto* dialog = new RelayInputDialog(tr("Bluetooth Pairing"), prompt, true, getDialogParent());
    // Recorded before exec(), which returns only when the dialog has closed; dismissActivePrompt()
    // needs the pointer in the meantime.
    m_ActivePrompt = dialog;
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog->accepted();
    entered = dialog->result();
    // The pointer may already have been cleared by dismissActivePrompt() or belong to a newer
    // prompt opened while this one waited, and then it is left alone.
    if (m_ActivePrompt == dialog)
        m_ActivePrompt = nullptr;
    dialog->deleteLater();
    return accepted;
}

QString BluezAgent::RequestPinCode(const QDBusObjectPath& device)
{
    const QString label = getDeviceLabel(device);
    QString pin;
    if (!runPrompt(tr("Enter PIN for %1 (e.g. 0000, 1234):").arg(label), pin)) {
        reject(QStringLiteral("User cancelled PIN entry"));
        return QString();
    }
    return pin;
}

void BluezAgent::DisplayPinCode(const QDBusObjectPath& device, const QString& pincode)
{
    StaticMessageBox::showInformation(tr("Bluetooth Pairing"),
                                      tr("Type this PIN on %1:\n\n%2").arg(getDeviceLabel(device), pincode),
                                      getDialogParent());
}

// Asks again until the entry is valid or the operator cancels. "42" is accepted as 42; "12a" fails
// to parse and "1000000" is out of range, so both lead to the warning and a new prompt.
uint BluezAgent::RequestPasskey(const QDBusObjectPath& device)
{
    const QString label = getDeviceLabel(device);
    for (;;) {
        QString text;
        if (!runPrompt(tr("Enter 6-digit passkey for %1:").arg(label), text)) {
            reject(QStringLiteral("User cancelled passkey entry"));
            // Zero is also a valid passkey, but here the error reply has already gone out in its
            // place.
            return 0;
        }
        bool ok = false;
        const uint passkey = text.toUInt(&ok, 10);
        if (ok && passkey < 1000000)
            return passkey;
        StaticMessageBox::showWarning(tr("Invalid Passkey"), tr("Please enter a number between 000000 and 999999."),
                                      getDialogParent());
    }
}

void BluezAgent::DisplayPasskey(const QDBusObjectPath& device, uint passkey, ushort entered)
{
    Q_UNUSED(entered)
    StaticMessageBox::showInformation(
        tr("Bluetooth Pairing"), tr("Type this passkey on %1:\n\n%2").arg(getDeviceLabel(device), sixDigits(passkey)),
        getDialogParent());
}

// Returning without an error tells BlueZ that the codes match, so only a refusal needs a call. The
// two authorization slots below follow the same rule.
void BluezAgent::RequestConfirmation(const QDBusObjectPath& device, uint passkey)
{
    if (!askYesNo(tr("Bluetooth Pairing"),
                  tr("Does the code below match on %1?\n\n%2").arg(getDeviceLabel(device), sixDigits(passkey))))
        reject(QStringLiteral("User rejected numeric comparison"));
}

void BluezAgent::RequestAuthorization(const QDBusObjectPath& device)
{
    if (!askYesNo(tr("Bluetooth Authorization"), tr("Allow pairing/authorization for %1?").arg(getDeviceLabel(device))))
        reject(QStringLiteral("User rejected authorization"));
}

void BluezAgent::AuthorizeService(const QDBusObjectPath& device, const QString& uuid)
{
    if (!askYesNo(tr("Bluetooth Service Authorization"),
                  tr("Allow %1 to use service:\n%2").arg(getDeviceLabel(device), uuid)))
        reject(QStringLiteral("Service not authorized"));
}

void BluezAgent::Cancel()
{
    dismissActivePrompt();
    StaticMessageBox::showInformation(tr("Bluetooth"), tr("Pairing request was cancelled."), getDialogParent());
}

void BluezAgent::dismissActivePrompt()
{
    if (!m_ActivePrompt)
        return;
    // The member is cleared first so that a second call finds nothing to dismiss. The queued
    // reject() ends the prompt's exec(), runPrompt() returns false and the waiting slot sends its
    // rejection; an accept() queued earlier still wins.
    RelayInputDialog* prompt = m_ActivePrompt;
    m_ActivePrompt = nullptr;
    QMetaObject::invokeMethod(prompt, "reject", Qt::QueuedConnection);
}
