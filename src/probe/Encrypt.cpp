#include "probe/Encrypt.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "secrets/SecretsProvider.h"
#include "utilities/SafeProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

const char* const Encrypt::c_Package = quellmar::c_ProbeScriptPackage;
const char* const Encrypt::c_ScriptDir = quellmar::c_ProbeScriptDir;

namespace {

// The name mkdtemp completes; old ones are recognised by it.
constexpr const char* c_PrivateTemplate = quellmar::c_PrivateScriptDirTemplate;
constexpr int c_TemplateLetters = 6; // the "XXXXXX" mkdtemp fills in
constexpr const char* c_ClearArchive = "lua.tar";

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

bool Encrypt::runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    SafeProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(SafeProcess::resolveProgram(program), arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(m_ToolTimeoutMs)) {
        LOGE << "Cannot start " << program << ": " << process.errorString();
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(m_ToolTimeoutMs)) {
        LOGE << program << " did not end within " << m_ToolTimeoutMs << " ms and is stopped";
        process.stop(1000, true);
        process.waitForFinished(1000);
        return false;
    }
    const SafeProcess::ExecutionResult result = process.getExitResult();
    if (result.state != SafeProcess::NormalExit || result.exitCode != 0) {
        LOGE << program << " ended with " << result.exitCode;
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
