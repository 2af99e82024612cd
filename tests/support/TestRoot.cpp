/*
 * Builds a throwaway directory tree in place of the device's file system and points the process at
 * it through QUELLMAR_ROOT, setRootDir and PATH. The constructor saves the old environment before
 * it changes anything, and the destructor puts it back. Fake programs are shell scripts in
 * fake-bin that log to fake-calls, where fakeCalls and fakeStdin read the log. The root setting
 * belongs to the whole process, and file() resolves through it rather than through m_Dir.
 */
#include "TestRoot.h"

#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "platform/Root.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// The shipped data files, as the device has them: a copy per root, so a
// test may change or remove them without touching the build tree's. The
// probe scripts' package is the probe tests' to install.
void copyResources(const QString& root)
{
    const QString stage = QStringLiteral(QUELLMAR_RESOURCES_STAGE);
    const QString target = root + "/usr/share/quellmar/resources";
    for (const char* folder : {"/json", "/bin-data", "/gestationTables", "/help"}) {
        const QString source = stage + folder;
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Cutting off the stage prefix keeps the folder structure: with a stage of /s, the
            // file /s/json/a.json lands in /json/a.json below the target.
            const QString copy = target + file.mid(stage.size());
            QDir().mkpath(QFileInfo(copy).absolutePath());
            TestRoot::copyFile(file, copy);
        }
    }
}

} // namespace

bool TestRoot::copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    QFile target(to);
    // The order counts: an existing target is not opened for writing, and a source that cannot be
    // read leaves no empty target behind.
    if (target.exists() || !source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return false;
    const QByteArray content = source.readAll();
    const bool ok = target.write(content) == content.size() && source.error() == QFileDevice::NoError;
    target.close();
    // Closing flushes the last bytes, so a full disk may show only now. A partial copy is removed,
    // or it would block a later attempt through the exists() check.
    if (!ok || target.error() != QFileDevice::NoError) {
        target.remove();
        return false;
    }
    return target.setPermissions(source.permissions());
}

QString TestRoot::stagedResources()
{
    return QStringLiteral(QUELLMAR_RESOURCES_STAGE);
}

TestRoot::TestRoot()
{
    m_OldPath = qgetenv("PATH");
    m_HadRoot = qEnvironmentVariableIsSet("QUELLMAR_ROOT");
    m_OldRoot = qgetenv("QUELLMAR_ROOT");
    if (!m_Dir.isValid())
        return;
    QDir(path()).mkpath("fake-bin");
    QDir(path()).mkpath("fake-calls");
    copyResources(path());
    qputenv("QUELLMAR_ROOT", path().toLocal8Bit());
    quellmar::setRootDir(path().toStdString());
    // The kernel's uptime and the process's own status, as the device reads
    // them: the host's own.
    for (const char* hostFile : {quellmar::c_UptimeFile, quellmar::c_ProcessStatusFile}) {
        // A link and not a copy, since a copied uptime would stand still. file() needs the root
        // that was set just above.
        const QString link = file(QString::fromLatin1(hostFile));
        QDir().mkpath(QFileInfo(link).absolutePath());
        QFile::link(QString::fromLatin1(hostFile), link);
    }
    // The fakes come first, so they hide real programs of the same name, while cat and sleep,
    // which the fakes call, are still found behind them.
    qputenv("PATH", fakeBinDir().toLocal8Bit() + ":" + m_OldPath);
}

TestRoot::~TestRoot()
{
    qputenv("PATH", m_OldPath);
    if (m_HadRoot)
        qputenv("QUELLMAR_ROOT", m_OldRoot);
    else
        qunsetenv("QUELLMAR_ROOT");
    quellmar::resetRootDir();
}

QString TestRoot::file(const QString& absolutePath) const
{
    return Quellmar::rootPath(absolutePath);
}

QString TestRoot::writeFile(const QString& absolutePath, const QByteArray& content)
{
    const QString target = file(absolutePath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return target;
}

QByteArray TestRoot::readFile(const QString& absolutePath) const
{
    QFile f(file(absolutePath));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString TestRoot::fakeBinDir() const
{
    return path() + "/fake-bin";
}

void TestRoot::addFakeScript(const QString& name, const QByteArray& shellBody)
{
    const QString target = fakeBinDir() + "/" + name;
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write("#!/bin/sh\n");
    f.write(shellBody);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup);
}

void TestRoot::addFakeProgram(const QString& name, int exitCode, const QByteArray& stdoutText, double sleepSeconds)
{
    const QByteArray calls = (path() + "/fake-calls/" + name).toLocal8Bit();
    QByteArray body;
    body += "echo \"$*\" >> '" + calls + ".args'\n";
    // Without the terminal check, cat would wait for somebody to type.
    body += "if [ ! -t 0 ]; then cat >> '" + calls + ".stdin'; fi\n";
    if (!stdoutText.isEmpty()) {
        QByteArray quoted = stdoutText;
        // Closes the quoted string, adds an escaped quote and opens a new string: it's becomes
        // 'it'\''s'. With the %s format, printf then leaves percent signs and backslashes in the
        // text alone.
        quoted.replace("'", "'\\''");
        body += "printf '%s' '" + quoted + "'\n";
    }
    if (sleepSeconds > 0)
        body += "sleep " + QByteArray::number(sleepSeconds) + "\n";
    body += "exit " + QByteArray::number(exitCode) + "\n";
    addFakeScript(name, body);
}

QStringList TestRoot::fakeCalls(const QString& name) const
{
    QFile f(path() + "/fake-calls/" + name + ".args");
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // Splitting "a\nb\n" gives a, b and an empty string. One empty string is dropped and no more,
    // so a last call without arguments still counts.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray TestRoot::fakeStdin(const QString& name) const
{
    QFile f(path() + "/fake-calls/" + name + ".stdin");
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

ProgramRun TestRoot::runProgram(const QString& program, const QStringList& arguments, bool simBoard,
                                int timeoutMs) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set explicitly, so the program runs on this object's root even if another TestRoot has
    // changed the process's variable since.
    env.insert("QUELLMAR_ROOT", path());
    if (simBoard)
        env.insert("QUELLMAR_BOARD", "sim");
    else
        env.remove("QUELLMAR_BOARD");
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    ProgramRun run;
    // A time-out and a program that cannot be started both end here, with exitCode at its default
    // of -2 and no output. The second wait collects the killed child before p is destroyed.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}
