// The states a power cut can leave behind one operation, and a check of
// each (the method of the ALICE and CrashMonkey studies).
//
// The operation runs in a program of its own under strace, which records
// every call that changes a file below the watched folders of the root.
// From the folders as they were before and that record, the states are
// built. Each mount of the root's mounts file ("/proc/self/mounts" below
// it) is a file system of its own, the rest of the root is one more (ext4
// unless the file mounts "/" otherwise), and a sync reaches the file system
// that holds its path and no other (sync() reaches every one):
//   - ext4 (data=ordered, delayed allocation): the journal keeps the names
//     (create, rename, link, unlink, mkdir) in their order, so a cut leaves
//     a prefix of them; every fsync, fdatasync or syncfs there commits
//     the names of that file system before it;
//   - vfat, and any other type without a journal: a name is on the disc
//     only once a sync wrote its entry: the fsync of the folder that holds
//     it (for a rename, either folder), the fsync of the file it names
//     (which writes the file's own entry) or a syncfs; a name below a
//     folder whose own name is not durable yet waits for it;
//   - on both, a file's data reaches the disk only through a sync that
//     covers it (fsync of that file, or syncfs of its file system);
//     without one, a name may stand on a file that is empty or holds its
//     last synced bytes;
//   - the last write may be torn (only its first half written).
// For each point k of the record four states are built: everything up to
// k (what a kill leaves), the names up to k with only the synced data,
// only what the syncs up to k made durable, and the k-th write torn. The
// state a cut leaves just after the operation has returned (the user was
// told) is what the syncs made durable: that one is marked acknowledged,
// and must show the new content.
//
//   CrashHarness harness(root, {"/home/dunlith/users"});
//   harness.snapshot();
//   QVERIFY2(harness.record(program, {"restore"}, &error), qPrintable(error));
//   const CrashReport report = harness.check([&](const CrashState& state) { ... return damage; });
//   QVERIFY2(report.bad == 0, qPrintable(report.summary()));
//
// The checker is called with the state written into the watched folders
// (the files the operation left are replaced each time) and returns what
// is wrong, or an empty text. strace must be installed (available()).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TestRoot;

// A watched tree: device path → content, folders as "<folder>", links as
// "-> target".
using CrashTree = QMap<QString, QByteArray>;

struct CrashState {
    QString name; // "after 12 of 40: rename(a, b), synced data only"
    bool acknowledged = false; // the cut came after the operation returned
};

struct CrashReport {
    int built = 0; // distinct states checked
    int bad = 0;
    QStringList failures; // the first few bad states and what the checker said
    QString summary() const;
};

class CrashHarness {
public:
    CrashHarness(const TestRoot& root, const QStringList& folders);

    static bool available(); // strace is installed

    // Reads the watched folders as they stand: the old content.
    void snapshot();
    // Runs the program under strace (its environment: env, which defaults
    // to the process's) and reads the folders again: the new content.
    bool record(const QString& program, const QStringList& arguments, QString* error,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 60000);
    // How many calls changed the watched folders.
    int operations() const;

    const CrashTree& oldTree() const { return m_Old; }
    const CrashTree& newTree() const { return m_New; }
    // The watched folders as they stand now (below `under` only, when set;
    // paths starting with an entry of `leaveOut` skipped).
    CrashTree readTree(const QString& under = QString(), const QStringList& leaveOut = QStringList()) const;
    // Keeps only the entries below `under`, skipping `leaveOut`.
    static CrashTree subtree(const CrashTree& tree, const QString& under, const QStringList& leaveOut = QStringList());
    // The first difference of two trees, as a sentence; empty when equal.
    static QString difference(const CrashTree& have, const CrashTree& want);

    // Builds every state, writes each into the root and asks the checker.
    CrashReport check(const std::function<QString(const CrashState&)>& checker);

    // Puts the old or the new content back (after check, say).
    void writeTree(const CrashTree& tree) const;

    struct Op; // one recorded change

private:
    // The root's file systems, from its mounts file.
    void readMounts();
    bool parse(const QString& logFile, QString* error);

    QString m_Root;
    QStringList m_Folders; // device paths
    CrashTree m_Old;
    CrashTree m_New;
    QByteArray m_OldKey;
    struct Ops;
    std::shared_ptr<Ops> m_Ops;
};
