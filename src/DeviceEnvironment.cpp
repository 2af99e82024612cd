// What the shell hands the settings registry: the device form of its
// environment, and the objects above it that it drives.
#include "DeviceEnvironment.h"

#include "catalogues/ScanSettingsFactory.h"
#include "connectivity/IpcServer.h"
#include "models/BaseModel.h"
#include "probe/Probe.h"
#include "settings/ProbeNameSetting.h"
#include "settings/Settings.h"
#include "settings/UserSettings.h"
#include "sighandler/SigHandler.h"
#include "utilities/UbootEnv.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/DecryptWorker.h"
#include "varnisk/Host.h"

#include <QCoreApplication>

#include <QPointer>

namespace {

// Runs decryption jobs on the controller's host block. A null controller leaves the host null and
// isAvailable() false; start() uses the host unchecked, so isAvailable() has to be asked first.
class HostSecretsDecrypter : public SecretsDecrypter {
public:
    explicit HostSecretsDecrypter(CtrlVarnisk* ctrl)
        : m_Host(ctrl ? ctrl->getHost() : nullptr)
    {
    }

    bool isAvailable() const override { return m_Host && m_Host->isValid(); }

    void start(const QByteArray& cipher, Done done) override
    {
        // The handler is attached before the job can start and runs on the
        // job's thread; the worker then goes back to the main thread only
        // to be deleted there.
        m_Host->createDecryptWorker(cipher, [done](DecryptWorker* worker, bool ok, const QByteArray& plain) {
            // The result is delivered before the worker is given away. moveToThread() can only
            // push an object out of the thread it lives in, so it is called here, on the job's
            // thread, and deleteLater() then takes effect in the main event loop.
            done(ok, plain);
            worker->moveToThread(QCoreApplication::instance()->thread());
            worker->deleteLater();
        });
    }

private:
    Host* m_Host;
};

// The configuration dump's version lines, read from the registry.
class RegistryDumpSource : public CfgDumpSource {
public:
    explicit RegistryDumpSource(Settings* settings)
        : m_Settings(settings)
    {
    }

    bool settingText(const QString& name, QString* text) const override
    {
        // A registry that is gone or a name it does not know gives false and leaves the text
        // untouched.
        Settings* settings = m_Settings.data();
        if (!settings || !settings->getSetting(name))
            return false;
        *text = settings->get(name).toString();
        return true;
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }

private:
    // Becomes null when the registry is destroyed, so the source may outlive it.
    QPointer<Settings> m_Settings;
};

} // namespace

Settings::Environment deviceSettingsEnvironment()
{
    // These are callbacks: nothing is read from the hardware or the boot environment until the
    // registry calls them.
    Settings::Environment environment;
    environment.fpgaVersion = []() {
        return CtrlVarnisk::Instance()->getBuildTS(QStringLiteral("MM/dd/yyyy - hh:mm:ss"), QStringLiteral("N/A"));
    };
    environment.modelId = []() { return Quellmar::enumToString(BaseModel::getBaseModelId()); };
    environment.bootVariable = [](const QString& name) { return UbootEnv::getVar(name, QStringLiteral("N/A")); };
    return environment;
}

void wireSettings(Settings* settings, Probe* probe)
{
    settings->setProbeControl(probe);
    // Each call makes a fresh factory around the captured probe pointer, so the probe must outlive
    // the loader's use of it.
    settings->getProbeSettingsLoader()->setScanSettingsFactory(
        [probe]() -> std::unique_ptr<SettingsFactory> { return std::make_unique<ScanSettingsFactory>(probe); });
    settings->setIpcServerMaker([](Settings* owner, const QHostAddress& address, quint16 port) -> IpcServer* {
        // The owner is the server's parent and destroys it. A server that could not listen is
        // deleted at once, so the caller gets null and no idle child stays with the owner.
        auto* server = new IpcServer(owner, address, port, owner);
        if (server->isListening())
            return server;
        delete server;
        return nullptr;
    });

    // Both live on the GUI thread, so the calls are direct.
    QObject::connect(probe, &Probe::probeChanged, settings, &Settings::probeChanged);
    // qobject_cast passes null through, so a missing setting is skipped like one of another type.
    if (auto* name = qobject_cast<ProbeNameSetting*>(settings->getSetting(SettingName::ProbeName)))
        QObject::connect(probe, &Probe::probeChanged, name, &ProbeNameSetting::handleProbeNameChanged);
    QObject::connect(settings->getUserSetting(), &UserSettings::restartRequested, SigHandler::Instance(),
                     QOverload<>::of(&SigHandler::restartQuellmar));
}

void wireProbeTexts(Settings* settings, Probe* probe)
{
    if (auto* version = qobject_cast<VersionSetting*>(settings->getSetting(SettingName::LuaVersion)))
        version->setText(probe->getLuaVersion());
    // The connection made in wireSettings() reports later changes only; the probe already attached
    // is read here once.
    if (auto* name = qobject_cast<ProbeNameSetting*>(settings->getSetting(SettingName::ProbeName)))
        name->handleProbeNameChanged(probe->getAttachedProbe());
}

void wireVarnisk(CtrlVarnisk* ctrl, Settings* settings)
{
    // The controller shares ownership of the source, while the source does not keep the registry
    // alive.
    ctrl->setDumpSource(std::make_shared<RegistryDumpSource>(settings));
}

std::unique_ptr<SecretsDecrypter> hostSecretsDecrypter(CtrlVarnisk* ctrl)
{
    return std::make_unique<HostSecretsDecrypter>(ctrl);
}
