#include "ShellRemoteAccess.h"

#include "MainWindow.h"
#include "connectivity/IpcServer.h"
#include "core/Log.h"
#include "dialogs/StaticMessageBox.h"
#include "menus/DevelopmentMenu.h"
#include "settings/Settings.h"

#include <QAction>
#include <QSignalBlocker>
#include <QUuid>

ShellRemoteAccess::ShellRemoteAccess(MainWindow* window)
    : m_Window(window)
{
}

// While on, the remote-control server listens on every interface and the
// operator is asked about each pairing request, with the code the client
// shows. Off drops the remote peers; loopback clients stay.
void ShellRemoteAccess::addRemoteAccessEntry(DevelopmentMenu* development)
{
    auto* remote = new QAction(QStringLiteral("Remote Access"), development);
    remote->setCheckable(true);
    QObject::connect(remote, &QAction::toggled, development, [this, remote](bool on) {
        auto* server = IpcServer::running();
        QObject::disconnect(m_PairingQuestion);
        if (!server) {
            LOGE << "Remote access: no remote-control server is running";
            const QSignalBlocker blocker(remote);
            remote->setChecked(false);
            return;
        }
        if (!on) {
            server->disableExternalAccess();
            return;
        }
        if (!server->enableExternalAccess()) {
            LOGE << "Remote access could not be switched on";
            const QSignalBlocker blocker(remote);
            remote->setChecked(false);
            return;
        }
        m_PairingQuestion = QObject::connect(
            server, &IpcServer::notifyPairingRequest, server,
            [this, server](const QUuid& requestId, const QString& name, const QString& code) {
                // The name is the client's text: shown, never interpreted.
                // The answer comes back as a signal; a peer that leaves
                // first takes its question with it.
                StaticMessageBox* box = StaticMessageBox::openMessageBox(
                    StaticMessageBox::Question, QStringLiteral("Pair Remote Client"),
                    QStringLiteral("<p>Pair &quot;%1&quot;?</p><p>Code: <b>%2</b></p><p>Accept only when the client "
                                   "shows the same code.</p>")
                        .arg(name.toHtmlEscaped(), code),
                    StaticMessageBox::Buttons(StaticMessageBox::Yes | StaticMessageBox::No), StaticMessageBox::NoButton,
                    m_Window, StaticMessageBox::OwnMarkup);
                QObject::connect(box, &QDialog::finished, server, [server, box, requestId] {
                    server->resolvePairingRequest(requestId, box->getExitButton() == StaticMessageBox::Yes);
                });
                QObject::connect(server, &IpcServer::notifyPairingWithdrawn, box, [box, requestId](const QUuid& id) {
                    if (id == requestId)
                        box->close();
                });
            });
    });
    development->addAction(remote);
}
