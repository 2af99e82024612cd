// A temporary device root for one test: QUELLMAR_ROOT points at it, a
// directory of fake programs is put first on PATH, and the shipped data
// files are copied to /usr/share/quellmar/resources below it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// How a program run by TestRoot::runProgram ended: its exit code (-3 when it
// crashed, -2 when the watchdog had to kill it) and what it printed.
struct ProgramRun {
    int exitCode = -2;
    QByteArray out;
    QByteArray err;
};

class TestRoot {
public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    // The build's staged resources, the folder every root's shipped data
    // files are copied from: what the device has below
    // /usr/share/quellmar/resources.
    static QString stagedResources();
    // Copies a file as QFile::copy does (never over an existing one, the
    // permissions kept) but without syncing it to the disk: a fixture needs
    // no durability, and a sync per file, times every root of a parallel
    // run, holds the tests up on the disk.
    static bool copyFile(const QString& from, const QString& to);

    bool isValid() const { return m_Dir.isValid(); }
    // The root directory itself.
    QString path() const { return m_Dir.path(); }
    // An absolute device path ("/dev/x") below the root.
    QString file(const QString& absolutePath) const;
    // Writes a file below the root, creating its directories; returns its path.
    QString writeFile(const QString& absolutePath, const QByteArray& content);
    QByteArray readFile(const QString& absolutePath) const;

    QString fakeBinDir() const;
    // Installs a program in the fake directory that appends its arguments
    // (one call per line, arguments separated by a blank) to
    // fake-calls/<name>.args, its standard input to fake-calls/<name>.stdin,
    // prints stdoutText, sleeps and exits with exitCode.
    void addFakeProgram(const QString& name, int exitCode = 0, const QByteArray& stdoutText = QByteArray(),
                        double sleepSeconds = 0);
    // Installs a program with a shell body of its own.
    void addFakeScript(const QString& name, const QByteArray& shellBody);
    QStringList fakeCalls(const QString& name) const;
    // Runs a program on this root (on the simulated board unless simBoard
    // is false) with standard input from /dev/null, killed after timeoutMs.
    ProgramRun runProgram(const QString& program, const QStringList& arguments, bool simBoard = true,
                          int timeoutMs = 60000) const;
    QByteArray fakeStdin(const QString& name) const;

private:
    QTemporaryDir m_Dir;
    QByteArray m_OldPath;
    QByteArray m_OldRoot;
    bool m_HadRoot = false;
};
