#include "utilities/UbootEnv.h"
#include "platform/DevicePaths.h"
#include "utilities/SpawnArguments.h"
#include "utilities/SpawnAttributes.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The partition holding the environment; the tools' own configuration says
// which flash offsets they use, only the unlock needs the device itself.
const char* const c_ToolConfig = quellmar::c_UbootToolConfig;

// Why a pair cannot go into the script, or an empty text when it can. A
// line break would start another variable of the script (a value
// "1\nboot_maint=1" sets two); the script's name ends at the first blank or
// "=", so either in a name would set a different variable with the rest as
// its value; a line starting with "#" is a comment and one starting with
// "-" reads as an option to the tool; a NUL ends the text the tool sees.
QString unwritable(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name.startsWith('#') || name.startsWith('-'))
        return QStringLiteral("the name starts with '%1'").arg(name.at(0));
    if (name.contains('='))
        return QStringLiteral("the name holds '='");
    if (name.contains(QChar(0)))
        return QStringLiteral("the name holds a NUL character");
    for (const QChar c : name) {
        if (c.isSpace())
            return QStringLiteral("the name holds white space");
    }
    if (value.contains('\n') || value.contains('\r'))
        return QStringLiteral("the value holds a line break");
    if (value.contains(QChar(0)))
        return QStringLiteral("the value holds a NUL character");
    return QString();
}

QString printable(QString text)
{
    return text.replace('\n', "\\n").replace('\r', "\\r").replace('\t', "\\t").replace(QChar(0), "\\0");
}

QStringList withConfig(const QStringList& arguments)
{
    const QString config = UbootEnv::configFile();
    if (config.isEmpty())
        return arguments;
    return QStringList{"-c", config} + arguments;
}

// Blocks SIGTERM in the calling thread while the environment is rewritten;
// programs started meanwhile inherit the mask, so neither this thread nor the
// tools are interrupted between erasing and writing the flash.
class SigTermBlocker {
public:
    SigTermBlocker()
    {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &block, &m_Previous);
    }
    ~SigTermBlocker() { pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr); }
    SigTermBlocker(const SigTermBlocker&) = delete;
    SigTermBlocker& operator=(const SigTermBlocker&) = delete;

private:
    sigset_t m_Previous;
};

QMutex& writeMutex()
{
    // Never destroyed: a write may still run on another thread while static
    // objects are torn down at exit.
    static QMutex* mutex = new QMutex;
    return *mutex;
}

// What the environment read depends on: the reader program, the tools'
// configuration and the storage it names. A rewrite of any of them by
// another writer (mkenvimage, a replaced tool) changes its inode, size or
// times, so the kept environment is read again then.
QByteArray fileStamp(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArrayLiteral("-;");
    return QByteArray::number(qulonglong(info.st_ino)) + ',' + QByteArray::number(qlonglong(info.st_size)) + ',' +
        QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(info.st_mtim.tv_nsec)) +
        ',' + QByteArray::number(qlonglong(info.st_ctim.tv_sec)) + '.' +
        QByteArray::number(qlonglong(info.st_ctim.tv_nsec)) + ';';
}

// The storage the configuration's first entry names (device or file).
QString storageOf(const QString& config)
{
    QFile file(config);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A configuration is a few short lines; more is not one.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray& line : lines) {
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        return QFile::decodeName(entry.split(' ').first().split('\t').first());
    }
    return QString();
}

QByteArray environmentStamp()
{
    const QString program = SafeProcess::resolveProgram(QStringLiteral("fw_printenv"));
    const QString config = Quellmar::rootPath(c_ToolConfig);
    const QString reader = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    return qgetenv("PATH") + ';' + QFile::encodeName(reader) + ';' + fileStamp(reader) + fileStamp(config) +
        fileStamp(storageOf(config));
}

// The environment as one read without a name printed it, kept until a
// write or a change of its stamp. A name the full listing lacks is unset:
// it reads as the default without another run of the tool (start-up asks
// for several such names). When the listing fails, that is kept too, and
// each read asks for its name alone.
struct EnvironmentCache {
    QByteArray stamp;
    bool listed = false; // the full listing succeeded
    QHash<QString, QString> values; // name to raw value, from the listing
};

// Guards the cache; never held while a program runs.
QMutex& cacheMutex()
{
    static QMutex* mutex = new QMutex;
    return *mutex;
}

EnvironmentCache& cache()
{
    static EnvironmentCache* kept = new EnvironmentCache;
    return *kept;
}

void forgetEnvironment()
{
    QMutexLocker lock(&cacheMutex());
    cache() = EnvironmentCache();
}

// The kept environment as a successful write of the pairs leaves it, when
// what is kept is the environment the write goes over (read for the stamp
// it has now); none otherwise, or when a value would not read back from a
// listing as it was written (white space at either end, text that is not
// UTF-8 through and through).
std::optional<EnvironmentCache> keptAfterWrite(const QList<QPair<QString, QString>>& vars)
{
    for (const auto& var : vars) {
        const QString& value = var.second;
        if (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()))
            return std::nullopt;
        if (QString::fromUtf8(value.toUtf8()) != value || QString::fromUtf8(var.first.toUtf8()) != var.first)
            return std::nullopt;
    }
    const QByteArray stamp = environmentStamp();
    QMutexLocker lock(&cacheMutex());
    if (!cache().listed || cache().stamp != stamp)
        return std::nullopt;
    EnvironmentCache after = cache();
    for (const auto& var : vars) {
        // A null or empty value removes the variable (setVars).
        if (var.second.isEmpty())
            after.values.remove(var.first);
        else
            after.values.insert(var.first, var.second);
    }
    return after;
}

// fw_printenv's output up to its first NUL byte, as text.
QString printedText(QByteArray output)
{
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    return QString::fromUtf8(output);
}

// The kept environment of a listing's output; listed: the tool succeeded.
EnvironmentCache listingOf(const QByteArray& stamp, bool listed, const QByteArray& output)
{
    EnvironmentCache fresh;
    fresh.stamp = stamp;
    fresh.listed = listed;
    if (!listed)
        return fresh;
    const QStringList lines = printedText(output).split('\n');
    for (const QString& line : lines) {
        const int separator = line.indexOf('=');
        if (separator <= 0)
            continue;
        // As a read of the name alone gives it: what follows the first "=",
        // without the line's trailing white space.
        QString value = line.mid(separator + 1);
        while (!value.isEmpty() && value.back().isSpace())
            value.chop(1);
        fresh.values.insert(line.left(separator), value);
    }
    return fresh;
}

// fw_printenv reads the environment partition, which takes well under a
// second; callers on the GUI thread (the LCD brightness setting asks on every
// query) wait at most this long and take the default instead.
const int c_ReadTimeoutMs = 2000;

// The environment holds 16 KiB (0x4000 in the tools' configuration); a
// listing far above that is not one, and is not kept in memory.
const int c_MaxListingBytes = 1024 * 1024;

// The listing begun by readAhead, its output read and its process reaped
// by the next read or write.
struct ReadAheadRun {
    pid_t pid = -1; // -1: none pending
    int out = -1; // the read end of its standard output
    QByteArray stamp; // the environment's when it began
    std::chrono::steady_clock::time_point began;
};

// Guards the pending run; held while its result is awaited (at most the
// read's time-out), never with the cache's mutex held.
std::mutex& readAheadMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

ReadAheadRun& readAheadRun()
{
    static ReadAheadRun* run = new ReadAheadRun;
    return *run;
}

enum ReadAheadOutcome { NoReadAhead, ReadAheadTaken, ReadAheadHung };

// Waits for the pending listing, if any, and keeps its result as a listing
// of getVar's own would have been kept; ReadAheadHung when it ran past the
// read's time-out from its start (it is killed then).
ReadAheadOutcome settleReadAhead()
{
    std::lock_guard<std::mutex> guard(readAheadMutex());
    ReadAheadRun& run = readAheadRun();
    if (run.pid < 0)
        return NoReadAhead;
    const auto deadline = run.began + std::chrono::milliseconds(c_ReadTimeoutMs);
    auto remainingMs = [&deadline] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(qMax<qint64>(0, left.count()));
    };
    QByteArray output;
    bool tooLong = false;
    bool ended = false; // end of its output
    char buffer[4096];
    while (!ended && !tooLong) {
        pollfd ready{run.out, POLLIN, 0};
        const int polled = ::poll(&ready, 1, remainingMs());
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break; // the time-out, or an unusable pipe: the run is ended below
        const ssize_t got = ::read(run.out, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            ended = true;
        else if (output.size() + got > c_MaxListingBytes)
            tooLong = true;
        else
            output.append(buffer, int(got));
    }
    ::close(run.out);
    // A reader that closed its output may still be ending; it has the rest
    // of the time-out to do so.
    int status = 0;
    pid_t reaped = 0;
    while (ended && !tooLong) {
        reaped = ::waitpid(run.pid, &status, WNOHANG);
        if (reaped != 0 && !(reaped < 0 && errno == EINTR))
            break;
        if (remainingMs() == 0)
            break;
        ::usleep(200);
    }
    // Reaped elsewhere (a handler waiting for any child): its status is
    // lost, so the listing is not trusted and the read asks for the name.
    const bool lost = reaped < 0 && errno == ECHILD;
    const bool exited = reaped == run.pid;
    if (!exited && !lost) {
        ::kill(run.pid, SIGKILL);
        while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) { }
    }
    const QByteArray stamp = run.stamp;
    run = ReadAheadRun();
    if (!exited && !lost && !tooLong) {
        LOGE << "fw_printenv did not end within " << c_ReadTimeoutMs << " ms";
        return ReadAheadHung;
    }
    // Kept only for the environment it read: a change of the tool, its
    // configuration or the storage since its start leaves the read to run
    // the tool again.
    if (stamp != environmentStamp())
        return ReadAheadTaken;
    const bool listed = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const EnvironmentCache fresh = listingOf(stamp, listed, output);
    QMutexLocker lock(&cacheMutex());
    cache() = fresh;
    return ReadAheadTaken;
}

} // namespace

void UbootEnv::readAhead()
{
    std::lock_guard<std::mutex> guard(readAheadMutex());
    ReadAheadRun& run = readAheadRun();
    if (run.pid >= 0)
        return; // one is pending already
    const QString program = SafeProcess::resolveProgram(QStringLiteral("fw_printenv"));
    const QString reader = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    if (reader.isEmpty())
        return;
    const SpawnArguments argv(reader, withConfig({}));

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    // As SafeProcess runs it: nothing on its standard input (end of file at
    // once), its standard error apart, no signal blocked and every signal's
    // default action, whatever this thread blocks or the application
    // ignores.
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&files, pipeEnds[1], 1);
    ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const SpawnAttributes attributes;
    // The stamp before the run, as getVar takes it.
    const QByteArray stamp = environmentStamp();
    const auto began = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int error = ::posix_spawn(&child, argv.program(), &files, attributes.get(), argv.get(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        return;
    }
    run.pid = child;
    run.out = pipeEnds[0];
    run.stamp = stamp;
    run.began = began;
}

QString UbootEnv::configFile()
{
    if (quellmar::rootDir().empty())
        return QString();
    return Quellmar::rootPath(c_ToolConfig);
}

QString UbootEnv::getVar(const QString& name, const QString& defaultValue)
{
    if (settleReadAhead() == ReadAheadHung)
        return defaultValue; // a hanging reader would hang again for the listing
    const QByteArray stamp = environmentStamp();
    bool listingFailed = false;
    {
        QMutexLocker lock(&cacheMutex());
        const EnvironmentCache& kept = cache();
        if (kept.stamp == stamp) {
            if (kept.listed) {
                const auto value = kept.values.constFind(name);
                return value == kept.values.cend() || value->isEmpty() ? defaultValue : *value;
            }
            listingFailed = true;
        }
    }
    if (!listingFailed) {
        // One run for the whole environment: start-up alone asks for a dozen
        // variables, and each run of the tool reads the partition.
        QByteArray output;
        const SafeProcess::ExecutionResult result =
            SafeProcess::execute("fw_printenv", withConfig({}), &output, nullptr, c_ReadTimeoutMs, 0, true);
        if (result.state == SafeProcess::TimedOutExit)
            return defaultValue; // a hanging reader would hang again for the name
        const EnvironmentCache fresh = listingOf(stamp, result.state == SafeProcess::SuccessfulExit, output);
        QMutexLocker lock(&cacheMutex());
        cache() = fresh;
        if (fresh.listed) {
            const auto value = fresh.values.constFind(name);
            return value == fresh.values.cend() || value->isEmpty() ? defaultValue : *value;
        }
    }

    // The listing failed: the name alone.
    QByteArray output;
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute("fw_printenv", withConfig({name}), &output, nullptr, c_ReadTimeoutMs, 0, false);
    if (result.state != SafeProcess::SuccessfulExit)
        return defaultValue;
    const QString text = printedText(output).trimmed();

    // "name=value": the value is everything after the first "=", so a value
    // holding "=" (even "==" or a trailing "=") reads back as written. An
    // undefined variable prints "name=" or nothing and reads as the default.
    const int separator = text.indexOf('=');
    if (separator <= 0)
        return defaultValue;
    const QString value = text.mid(separator + 1);
    return value.isEmpty() ? defaultValue : value;
}

bool UbootEnv::setVar(const QString& name, const QString& value)
{
    return setVars({qMakePair(name, value)});
}

bool UbootEnv::setVars(const QList<QPair<QString, QString>>& vars)
{
    // A listing begun before this write must not be kept after it.
    settleReadAhead();
    if (vars.isEmpty())
        return true;

    for (const auto& var : vars) {
        const QString why = unwritable(var.first, var.second);
        if (!why.isEmpty()) {
            LOGE << "Refusing to write the boot environment: variable '" << printable(var.first) << "': " << why;
            return false;
        }
    }

    // Unique name, created exclusively with mode 0600: nothing planted under
    // a predictable name can redirect or pre-fill the script. Qt names no
    // temporary directory at all for a TMPDIR that is not one; the script
    // must not land in "/" then.
    // The host's own temporary directory (not below the device root): the
    // script is scratch, not a file of the system. Without a usable TMPDIR,
    // the system's temporary directory itself.
    QString tempDir = QDir::tempPath();
    if (tempDir.isEmpty())
        tempDir = QString::fromLatin1(quellmar::c_TempDir);
    QTemporaryFile script(tempDir + "/fw_setenv-XXXXXX.txt");
    if (!script.open()) {
        LOGE << "Failed to create temporary file for fw_setenv -s";
        return false;
    }
    QByteArray content;
    for (const auto& var : vars) {
        // Also for a null value (removal): libubootenv's tool (0.3.2) ignores
        // a line holding only a name and still exits 0, so the variable would
        // stay while the removal reported success. "name=" removes it there;
        // and an empty value reads like a missing one in any case.
        content += var.first.toUtf8() + '=' + var.second.toUtf8() + '\n';
    }
    if (script.write(content) != content.size() || !script.flush()) {
        LOGE << "Failed to write temporary file for fw_setenv -s: " << script.errorString();
        return false;
    }
    script.close();

    bool ok = false;
    std::optional<EnvironmentCache> after;
    {
        QMutexLocker lock(&writeMutex());
        after = keptAfterWrite(vars);
        // Forgotten during every write, and after a failed one: the tool
        // may have rewritten part of the environment before it failed.
        forgetEnvironment();
        SigTermBlocker blocker;
        const SafeProcess::ExecutionResult written =
            SafeProcess::execute("fw_setenv", withConfig({"-s", script.fileName()}), -1, 0, false);
        if (written.state != SafeProcess::SuccessfulExit) {
            LOGE << "fw_setenv -s failed";
        } else {
            ok = true;
            const SafeProcess::ExecutionResult unlocked =
                SafeProcess::execute("flash_unlock", {Quellmar::rootPath(quellmar::c_UbootEnvFlashNode)}, -1, 0, false);
            if (unlocked.state != SafeProcess::SuccessfulExit) {
                LOGW << "flash_unlock " << quellmar::c_UbootEnvFlashNode << " failed after fw_setenv";
            }
        }
        // A successful write over the kept environment is kept with its
        // pairs, for the environment's stamp after it, so the next read runs
        // no listing (a first start after an update writes the version and
        // reads on). Taken under the write's lock: no other write comes
        // between, as this is the environment's only writer (UbootEnv.h);
        // a storage replaced after this stamp still makes the next read
        // list again.
        if (ok && after) {
            after->stamp = environmentStamp();
            QMutexLocker kept(&cacheMutex());
            cache() = *after;
        }
    }
    if (!ok || !after)
        forgetEnvironment();
    // The script is removed when it goes out of scope, on every path.
    return ok;
}
