// The probe on the simulated board: a temporary root with the shipped
// script package and secrets, the IP's devices installed, virtual time for
// the hardware waits, the shipped probe descriptions, a recording idle
// detector, and a probe plugged in.
#pragma once

#include "LogCapture.h"
#include "TestRoot.h"

#include "probe/IdleDetector.h"
#include "probe/Probe.h"

#include "core/Log.h"
#include "platform/DeviceIo.h"
#include "platform/DevicePaths.h"
#include "platform/RegisterAccess.h"
#include "secrets/SecretsProvider.h"
#include "settings/Settings.h"
#include "sighandler/SigHandler.h"
#include "simboard/HostBlockModel.h"
#include "simboard/ProbeEeprom.h"
#include "simboard/ScanSeqModel.h"
#include "simboard/SimBoard.h"
#include "simboard/SimClock.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VarniskPlDevice.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/Scan.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <memory>

#include <fcntl.h>
#include <sys/mman.h>

// Records the calls a probe makes to its idle detector and sets up the process-wide state the
// probe runs on. The bench's constructor installs the simulated devices, fills the root, starts
// the secrets and registers its own settings; the probe is created only when probe() or attached()
// asks for it, and is then given the recording detector. Tests drive that probe and look at the
// detector's calls, the block models or the registers. The destructor takes the global instances
// down before the members they point to go away, so one bench should exist at a time.
class RecordingIdleDetector : public IdleDetector {
public:
    bool setIdleDetState(State state) override { return note(QStringLiteral("state %1").arg(state)); }
    bool enableIdleDetection() override { return note("enable"); }
    bool disableIdleDetection() override { return note("disable"); }
    bool setIdleDetNllThreshold(float t) override { return note(QStringLiteral("nll %1").arg(double(t))); }
    bool setIdleDetectionFramesIdle(int n) override { return note(QStringLiteral("idle frames %1").arg(n)); }
    bool setIdleDetectionFramesAnatomy(int n) override { return note(QStringLiteral("anatomy frames %1").arg(n)); }
    bool resetIdleDetection() override { return note("reset"); }
    bool setIdleDetGainDb(int db) override { return note(QStringLiteral("gain %1").arg(db)); }

    // The call is recorded even while failing is set, so a test can see an attempt that was
    // refused. Every override returns this result; a threshold of 0.5, for example, leaves "nll
    // 0.5" in calls.
    bool note(const QString& call)
    {
        calls << call;
        return !failing;
    }

    QStringList calls;
    bool failing = false;
};

struct ProbeBench {
    explicit ProbeBench(const QByteArray& probeName = "L7.5", bool withPackage = true)
        : clockScope(clock)
        , settings(Settings::Environment{})
    {
        quellmar::sim::addVarniskDevices(board);
        board.install();
        // Must precede the package step below: without a package, the file that this puts in the
        // root is removed again.
        board.prepareRoot();
        pl = board.deviceAs<quellmar::sim::VarniskPlDevice>(quellmar::c_VarniskPlNode);
        host = pl->modelAs<quellmar::sim::HostBlockModel>();
        scan = pl->modelAs<quellmar::sim::ScanSeqModel>();
        qlog::init(qlog::c_MainInstance, qlog::verbose).setMaxSeverity(qlog::verbose);

        if (withPackage)
            root.writeFile("/usr/share/quellmar/resources/lua.tare", read(QStringLiteral(QUELLMAR_LUA_PACKAGE)));
        else
            QFile::remove(root.file("/usr/share/quellmar/resources/lua.tare")); // the shipped one
        QDir(root.path()).mkpath("tmp");
        SecretsProvider::resetForTest();
        SecretsProvider::startAsync();
        Settings::setInstance(&settings);
        settings.setProbeJsonDir(root.file("/usr/share/quellmar/resources/json"));
        // An empty name starts the bench with no probe plugged in.
        if (!probeName.isEmpty())
            quellmar::sim::plugProbe(board, probeName.toStdString(), false);
    }
    ~ProbeBench()
    {
        // The probe first: its destructor detaches through the modules.
        Probe::setInstance(nullptr);
        CtrlVarnisk::setInstance(nullptr);
        // The board is uninstalled only after these instances are dropped, so whatever they do on
        // the way out still reaches the simulated devices.
        SigHandler::setInstance(nullptr);
        // The registered settings object is a member of this bench, so the global pointer must be
        // cleared before the member is destroyed.
        Settings::setInstance(nullptr);
        board.uninstall();
        SecretsProvider::resetForTest();
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A file that can't be opened gives an empty array, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Replaces the package with one whose init.lua is this text, beside the
    // shipped module, enciphered with the shipped passphrase.
    bool useScripts(const QByteArray& init)
    {
        const QString src = root.path() + "/scripts-src";
        QDir().mkpath(src);
        root.writeFile("/scripts-src/init.lua", init);
        root.writeFile("/scripts-src/probe.lua", read(QStringLiteral(QUELLMAR_RESOURCES_DIR) + "/lua/probe.lua"));
        // The shipped init.lua goes in under another name, so the replacement script can still
        // load it.
        root.writeFile("/scripts-src/shipped.lua", read(QStringLiteral(QUELLMAR_RESOURCES_DIR) + "/lua/init.lua"));
        const QString tar = root.path() + "/scripts.tar";
        auto run = [](const QStringList& args, const QByteArray& input) {
            QProcess p;
            p.start(args.first(), args.mid(1));
            p.write(input);
            p.closeWriteChannel();
            // False if the program doesn't start, runs over 60 seconds, crashes or exits with a
            // non-zero code.
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // With -C the archive holds bare file names rather than paths under the temporary root. If
        // tar fails, openssl isn't run and the existing package stays as it was.
        return run({"tar", "cf", tar, "-C", src, "init.lua", "probe.lua", "shipped.lua"}, QByteArray()) &&
            run({"openssl", "enc", "-e", "-aes-256-ctr", "-pbkdf2", "-salt", "-pass", "stdin", "-in", tar, "-out",
                 root.file("/usr/share/quellmar/resources/lua.tare")},
                SecretsProvider::getLuaPassphrase().toUtf8() + '\n');
    }

    // The process's probe, built on this board.
    Probe* probe()
    {
        Probe* p = Probe::Instance();
        // The probe gets a pointer to a member of this bench, so it must not be used after the
        // bench is gone.
        p->setIdleDetector(&detector);
        return p;
    }
    Probe* attached()
    {
        Probe* p = probe();
        // Zero means attached; any other result becomes a null pointer, which the test should
        // check before use.
        return p->attachCurrentProbe(QRect(0, 0, 1024, 768)) == 0 ? p : nullptr;
    }
    // A word of the IP's register space, through a mapping of its own.
    static uint32_t reg(uint32_t offset)
    {
        quellmar::DeviceIo& io = quellmar::deviceIo();
        const int fd = io.open(quellmar::c_VarniskPlNode, O_RDWR);
        // Maps 16 MiB read-only from the start of the space. The offset counts bytes, and the
        // highest one that leaves room for a whole word is 0xFFFFFC.
        void* base = io.mmap(nullptr, 16u << 20, PROT_READ, MAP_SHARED, fd, 0);
        const uint32_t value = quellmar::regRead32(static_cast<volatile uint8_t*>(base) + offset);
        io.munmap(base, 16u << 20);
        io.close(fd);
        return value;
    }

    TestRoot root;
    quellmar::sim::SimBoard board;
    quellmar::sim::SimClock clock;
    // Declared after clock because members are built in order and destroyed in reverse: the scope
    // needs a live clock at both ends.
    quellmar::sim::SimClock::Scope clockScope;
    quellmar::sim::VarniskPlDevice* pl = nullptr;
    quellmar::sim::HostBlockModel* host = nullptr;
    quellmar::sim::ScanSeqModel* scan = nullptr;
    Settings settings;
    RecordingIdleDetector detector;
    LogCapture capture;
};
