#include "probe/Encrypt.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "secrets/SecretsProvider.h"
#include "utilities/SafeProcess.h"
#include "utilities/SpawnArguments.h"
#include "utilities/SpawnAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

const char* const Encrypt::c_Package = quellmar::c_ProbeScriptPackage;
const char* const Encrypt::c_ScriptDir = quellmar::c_ProbeScriptDir;

namespace {

// The name mkdtemp completes; old ones are recognised by it.
constexpr const char* c_PrivateTemplate = quellmar::c_PrivateScriptDirTemplate;
constexpr int c_TemplateLetters = 6; // the "XXXXXX" mkdtemp fills in
constexpr const char* c_ClearArchive = "lua.tar";
// A stopped tool's time to end before it is killed.
constexpr int c_StopGraceMs = 1000;

// A private directory's path (below the root) up to the letters mkdtemp
// fills in.
QString privateDirPrefix()
{
    QString prefix = Quellmar::rootPath(QString::fromLatin1(c_PrivateTemplate));
    prefix.chop(c_TemplateLetters);
    return prefix;
}

// A POSIX tar header carries "ustar" at offset 257. Deciphering in CTR mode
// with a wrong passphrase succeeds and yields noise, which lacks it.
bool looksLikeTar(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(512);
    return header.size() == 512 && header.mid(257, 5) == "ustar";
}

// Waits up to timeoutMs for the child to end and reaps it: true with its
// status, false (the child left running) at the time-out. The wait is on
// the child's process descriptor; a kernel without them is polled.
bool waitForChild(pid_t child, int timeoutMs, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto remainingMs = [deadline] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(std::max<int64_t>(0, left.count()));
    };
#ifdef SYS_pidfd_open
    const int descriptor = int(::syscall(SYS_pidfd_open, child, 0));
#else
    const int descriptor = -1;
#endif
    for (;;) {
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child) {
            if (descriptor >= 0)
                ::close(descriptor);
            return true;
        }
        if (reaped < 0 && errno != EINTR) {
            if (descriptor >= 0)
                ::close(descriptor);
            status = -1;
            return true;
        }
        if (remainingMs() == 0) {
            if (descriptor >= 0)
                ::close(descriptor);
            return false;
        }
        if (descriptor >= 0) {
            pollfd ended{descriptor, POLLIN, 0};
            ::poll(&ended, 1, remainingMs());
        } else {
            ::usleep(1000);
        }
    }
}

bool removeTree(const QString& path)
{
    QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

} // namespace

QString Encrypt::scriptDir()
{
    return Quellmar::rootPath(c_ScriptDir);
}

QString Encrypt::packagePath()
{
    return Quellmar::rootPath(c_Package);
}

Encrypt::Encrypt(int toolTimeoutMs)
    : m_ToolTimeoutMs(toolTimeoutMs)
{
    LOGD << "Starting decrypt";
    if (!decryptLua()) {
        LOGE << "Failed to decrypt lua!";
        return;
    }
    LOGD << "Decrypted lua";
    if (linkLua(false)) {
        LOGD << "Linked lua";
        m_Ready = true;
    } else {
        LOGE << "Failed to link lua!";
    }
}

Encrypt::~Encrypt()
{
    if (linkLua(true))
        LOGD << "Unlinked lua";
    else
        LOGE << "Failed to unlink lua!";
}

// The tool is spawned (the process is not copied for it: a fork of the
// whole application, beside the start's construction of the window, made
// every page the GUI thread then wrote fault to be copied or made writable
// again), its standard input a pipe that gets the input and is closed, its
// standard output and error the application's own.
bool Encrypt::runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    const QString path = SafeProcess::resolveProgram(program);
    const SpawnArguments argv(path, arguments);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        LOGE << "Cannot start " << program << ": " << std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_adddup2(&files, pipeEnds[0], 0);
    const SpawnAttributes attributes;
    pid_t child = -1;
    const int error = path.contains(QLatin1Char('/'))
        ? ::posix_spawn(&child, argv.program(), &files, attributes.get(), argv.get(), environ)
        : ::posix_spawnp(&child, argv.program(), &files, attributes.get(), argv.get(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::close(pipeEnds[0]);
    if (error != 0) {
        ::close(pipeEnds[1]);
        LOGE << "Cannot start " << program << ": " << std::strerror(error);
        return false;
    }
    // A tool that ends before it read all of it must not end this process:
    // the broken pipe's signal is held for this thread and taken back.
    sigset_t pipeSignal;
    sigset_t before;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool broken = false;
    for (qint64 written = 0; written < input.size();) {
        const ssize_t n = ::write(pipeEnds[1], input.constData() + written, size_t(input.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        broken = n < 0 && errno == EPIPE;
        if (n <= 0)
            break;
        written += n;
    }
    if (broken) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) { }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(pipeEnds[1]);

    int status = 0;
    if (!waitForChild(child, m_ToolTimeoutMs, status)) {
        LOGE << program << " did not end within " << m_ToolTimeoutMs << " ms and is stopped";
        // As SafeProcess::stop does: asked to end, a second's grace, then killed.
        ::kill(child, SIGTERM);
        if (!waitForChild(child, c_StopGraceMs, status)) {
            LOGE << "gracefully terminating '" << path << "' failed and will be killed now!";
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        }
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        LOGE << program << " ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

bool Encrypt::decryptLua()
{
    const QString link = scriptDir();
    const QFileInfo linkInfo(link);
    if (linkInfo.exists() || linkInfo.isSymLink()) {
        LOGE << "Lua is already linked!";
        // A directory left by an earlier run goes with its link.
        const QString old = linkInfo.isSymLink() ? linkInfo.symLinkTarget() : QString();
        if (!QFile::remove(link) && !removeTree(link)) {
            LOGE << "Failed to remove " << link;
            return false;
        }
        if (old.startsWith(privateDirPrefix()))
            removeTree(old);
    }
    // Deciphered scripts never outlive the process that deciphered them: a
    // run that crashed left its private directory behind, with or without
    // its link. None is in use before this run deciphers its own.
    const QFileInfo prefix(privateDirPrefix());
    QDir tmp(prefix.path());
    for (const QString& left :
         tmp.entryList({prefix.fileName() + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        LOGW << "Removing deciphered scripts left by an earlier run: " << left;
        removeTree(tmp.filePath(left));
    }
    const QString package = packagePath();
    if (!QFileInfo::exists(package)) {
        LOGE << "lua.tare not on filesystem!";
        return false;
    }
    const QByteArray passphrase = SecretsProvider::getLuaPassphrase().toUtf8();

    QByteArray pattern = QFile::encodeName(Quellmar::rootPath(c_PrivateTemplate));
    if (!::mkdtemp(pattern.data())) {
        LOGE << "Failed to create " << QFile::decodeName(pattern) << ": " << std::strerror(errno);
        return false;
    }
    const QString dir = QFile::decodeName(pattern);
    const QString archive = dir + QLatin1Char('/') + QLatin1String(c_ClearArchive);

    // openssl reads the passphrase from its standard input: it is never in
    // the arguments, the environment or the log.
    const QStringList opensslArgs{"enc",     "-d",  "-pass", "stdin", "-aes-256-ctr",
                                  "-pbkdf2", "-in", package, "-out",  archive};
    if (!runTool(QStringLiteral("openssl"), opensslArgs, passphrase + '\n')) {
        LOGE << "Failed to decrypt lua!";
        removeTree(dir);
        return false;
    }
    bool ok = true;
    if (!looksLikeTar(archive)) {
        LOGE << "Failed to un-tar " << archive << ": the passphrase of lua.tare is wrong (or the package damaged)";
        ok = false;
    } else if (!runTool(QStringLiteral("tar"), {"xf", archive, "-C", dir}, QByteArray())) {
        LOGE << "Failed to un-tar " << archive;
        ok = false;
    }
    // The clear archive never outlives the unpacking.
    QFile::remove(archive);
    if (!ok) {
        removeTree(dir);
        return false;
    }
    m_PrivateDir = dir;
    return true;
}

bool Encrypt::linkLua(bool remove)
{
    const QString link = scriptDir();
    if (!remove) {
        if (m_PrivateDir.isEmpty() || !QFileInfo(m_PrivateDir).isDir()) {
            LOGE << "Dec lua does not exist!";
            return false;
        }
        if (::symlink(QFile::encodeName(m_PrivateDir).constData(), QFile::encodeName(link).constData()) != 0) {
            const int error = errno;
            LOGE << "Failed to link /tmp/lua";
            LOGE << std::strerror(error);
            return false;
        }
        return true;
    }
    if (!QFileInfo(link).isSymLink() || !QFile::remove(link)) {
        LOGE << "Falied to remove " << link;
        return false;
    }
    if (!m_PrivateDir.isEmpty() && !removeTree(m_PrivateDir)) {
        LOGE << "Failed to remove " << m_PrivateDir;
        return false;
    }
    m_PrivateDir.clear();
    return true;
}
