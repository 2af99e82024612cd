// BlueZ's default pairing agent (org.bluez.Agent1): every request BlueZ makes
// while the relay pairs becomes a modal prompt, and the operator's answer
// goes back as the reply or as an org.bluez.Error.Rejected error.
//
// Registration talks to BlueZ synchronously, each call bounded by a short
// time-out; the requests themselves arrive through the event loop.
#pragma once

#include "connectivity/BluetoothRelayService.h"

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

class BaseLineEdit;

// The PIN or passkey prompt: a label, the entry and OK / Cancel.
class RelayInputDialog : public QDialog {
public:
    RelayInputDialog(const QString& title, const QString& prompt, bool numeric, QWidget* parent);
    QString result() const { return m_Result; }
    bool accepted() const { return m_Accepted; }
    BaseLineEdit* lineEdit() const { return m_LineEdit; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void handleOk();
    void handleCancel();

    BaseLineEdit* m_LineEdit;
    QString m_Result;
    bool m_Accepted = false;
};

class BluezAgent : public QObject, public RelayPairingAgent, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")

public:
    explicit BluezAgent(QWidget* dialogParent, QObject* parent = nullptr);
    ~BluezAgent() override;

    static constexpr int c_CallTimeoutMs = 2000;

    bool registerAsDefault(const QString& objectPath = QStringLiteral("/com/example/QtSppRelay/agent"),
                           const QString& capability = QStringLiteral("KeyboardDisplay")) override;
    void unregisterAgent() override;
    QString getObjectPath() const override { return m_ObjectPath; }
    bool isRegistered() const { return m_Registered; }

public slots:
    QString RequestPinCode(const QDBusObjectPath& device);
    void DisplayPinCode(const QDBusObjectPath& device, const QString& pincode);
    uint RequestPasskey(const QDBusObjectPath& device);
    void DisplayPasskey(const QDBusObjectPath& device, uint passkey, ushort entered);
    void RequestConfirmation(const QDBusObjectPath& device, uint passkey);
    void RequestAuthorization(const QDBusObjectPath& device);
    void AuthorizeService(const QDBusObjectPath& device, const QString& uuid);
    void Cancel();
    void dismissActivePrompt() override;

private:
    QWidget* getDialogParent() const;
    bool askYesNo(const QString& title, const QString& text) const;
    QString getDeviceLabel(const QDBusObjectPath& device) const;
    // Runs one PIN / passkey prompt; false when cancelled.
    bool runPrompt(const QString& prompt, QString& entered);
    void reject(const QString& message);

    QPointer<QWidget> m_DialogParent;
    QPointer<RelayInputDialog> m_ActivePrompt;
    QString m_ObjectPath;
    bool m_Registered = false;
};
