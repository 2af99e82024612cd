#include "utilities/UbootEnv.h"
#include "platform/DevicePaths.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <csignal>
#include <pthread.h>

namespace {

// The partition holding the environment; the tools' own configuration says
// which flash offsets they use, only the unlock needs the device itself.
const char* const c_ToolConfig = "/etc/fw_env.config";
// The host's own temporary directory (not the device root's): the script
// is scratch, not a file of the system.
const char* const c_FallbackTempDir = "/tmp";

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

} // namespace

QString UbootEnv::configFile()
{
    if (quellmar::rootDir().empty())
        return QString();
    return Quellmar::rootPath(c_ToolConfig);
}

// fw_printenv reads the environment partition, which takes well under a
// second; callers on the GUI thread (the LCD brightness setting asks on every
// query) wait at most this long and take the default instead.
static const int c_ReadTimeoutMs = 2000;

QString UbootEnv::getVar(const QString& name, const QString& defaultValue)
{
    QByteArray output;
    const SafeProcess::ExecutionResult result =
        SafeProcess::execute("fw_printenv", withConfig({name}), &output, nullptr, c_ReadTimeoutMs, 0, false);
    if (result.state != SafeProcess::SuccessfulExit)
        return defaultValue;

    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    const QString text = QString::fromUtf8(output).trimmed();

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
    QString tempDir = QDir::tempPath();
    if (tempDir.isEmpty())
        tempDir = QString::fromLatin1(c_FallbackTempDir);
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
    {
        QMutexLocker lock(&writeMutex());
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
    }
    // The script is removed when it goes out of scope, on every path.
    return ok;
}
