// The remote control's frames: the input is what a peer sends, taken apart
// frame by frame as a connection does. Each message goes to the gate of a
// peer that is not on loopback (its JSON, pairing and authentication) and
// to the interpreter of one that is, on a registry of a temporary root.
#include "TestRoot.h"

#include "connectivity/IpcClient.h"
#include "connectivity/IpcCommands.h"
#include "connectivity/IpcFraming.h"
#include "connectivity/IpcPairingGate.h"
#include "connectivity/IpcServer.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Bench {
    Bench()
    {
        Settings::Environment environment;
        environment.fpgaVersion = [] { return QStringLiteral("01/02/2024 - 03:04:05"); };
        environment.luaVersion = [] { return QStringLiteral("lua-1.2"); };
        environment.modelId = [] { return QStringLiteral("PRO"); };
        environment.bootVariable = [](const QString&) { return QStringLiteral("N/A"); };
        Settings::setEnvironment(environment);
        Settings* settings = Settings::Instance();
        settings->addSetting(new StringSettingsObject(QStringLiteral("Clinic"), QStringLiteral("Ranch"), 0,
                                                      SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
        server = std::make_unique<IpcServer>(settings, QHostAddress(QHostAddress::LocalHost), 0,
                                             root.path() + QStringLiteral("/ipc-known-clients.json"), nullptr);
    }
    TestRoot root;
    std::unique_ptr<IpcServer> server;
};

Bench* g_Bench = nullptr;

bool isReply(const QString& reply)
{
    return reply.startsWith(QLatin1String("OK")) || reply.startsWith(QLatin1String("ERROR"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QCoreApplication(*argc, *argv);
    g_Bench = new Bench;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer received(&bytes);
    received.open(QIODevice::ReadOnly);
    IpcFraming framing(&received);
    // A peer without an address is not on loopback: it meets the gate.
    auto* client = new IpcClient(Settings::Instance(), new QTcpSocket, g_Bench->server.get());
    auto gate = std::make_unique<IpcPairingGate>(client, false);
    IpcCommands commands(Settings::Instance(), [] { return nullptr; });
    bool gateOpen = true;
    for (int messages = 0; messages < 64; ++messages) {
        QString message;
        quint32 frameSize = 0;
        const IpcFraming::ReadResult read = framing.read(message, frameSize);
        const bool readable =
            frameSize == 0xFFFFFFFFu || (frameSize <= quint32(IpcFraming::c_ReadBufferSize - 4) && !(frameSize & 1u));
        if (read == IpcFraming::Malformed) {
            if (readable)
                std::abort(); // a frame that can be read is never refused
            break;
        }
        if (read == IpcFraming::Incomplete && received.bytesAvailable() >= 4 && !readable)
            std::abort(); // nor is one that never can waited for
        if (read != IpcFraming::Message)
            break;
        if (gateOpen)
            gateOpen = gate->handleMessage(message);
        if (!isReply(commands.interpret(message)))
            std::abort(); // every command gets an "OK" or an "ERROR"
    }
    gate.reset();
    delete client;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
