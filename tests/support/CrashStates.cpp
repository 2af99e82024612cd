/*
 * Runs a program under strace, rebuilds from the record the changes it made to the watched
 * folders, and replays them to build the states a kill or a power cut could leave, each written to
 * disc for a checker to judge. The order is snapshot(), which takes the starting tree and the
 * mounts, then record(), which fills the list of Ops through parse(), then check(). All three
 * share m_Ops, and parse() and check() both work on copies of its `before` model. A Model keeps
 * names apart from contents, so a name and its data can reach the disc at different times.
 */
#include "CrashStates.h"

#include "TestRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <fcntl.h>

namespace {

// What strace records: every call that names, writes, moves or syncs a
// file, and those that move a file's position (a write without an offset
// goes where the position stands).
const char* const c_Calls = "open,openat,openat2,creat,write,writev,pwrite64,pwritev,pwritev2,lseek,read,readv,"
                            "ftruncate,truncate,fallocate,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,"
                            "rmdir,link,linkat,symlink,symlinkat,fsync,fdatasync,sync,syncfs,close,chdir,"
                            "copy_file_range,sendfile,splice";

// Stands in a tree as the content of a folder, as "-> " with the target stands for a link. The
// functions that read, write, compare or convert trees have to agree on both marks.
const QByteArray c_Folder = "<folder>";

// The value of one hex digit in either case, or -1 for another character, which unhex() takes as
// malformed text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "\x2f\x61" (strace -xx) → bytes; false when it is not that form or was
// cut at strace's string limit.
bool unhex(const QString& text, QByteArray* bytes)
{
    bytes->clear();
    const QByteArray raw = text.toLatin1();
    int i = 0;
    while (i < raw.size()) {
        // Every byte takes four characters, so fewer than four left means the text was cut or is
        // not in this form. For \x2f\x61 the first round gives 2 * 16 + 15 = 47, the slash, and
        // the second 6 * 16 + 1 = 97, the letter a. An empty text is valid and gives no bytes.
        if (raw.size() - i < 4 || raw[i] != '\\' || raw[i + 1] != 'x')
            return false;
        const int high = hexValue(raw[i + 2]);
        const int low = hexValue(raw[i + 3]);
        if (high < 0 || low < 0)
            return false;
        bytes->append(char(high * 16 + low));
        i += 4;
    }
    return true;
}

// A quoted string argument; false when it is truncated ("..." after it).
bool quoted(const QString& arg, QByteArray* bytes)
{
    const QString text = arg.trimmed();
    // A cut string has dots after its closing quote, so the endsWith() test refuses it. The size
    // test keeps a lone quote from counting as both ends.
    if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"'))
        return false;
    return unhex(text.mid(1, text.size() - 2), bytes);
}

// "3<\x2f...>" or "AT_FDCWD<\x2f...>": the number and the path.
struct Fd {
    int number = -1;
    QString path; // empty when it is no file (a pipe, a socket)
    bool deleted = false; // no name leads to the file ("<...>(deleted)")
};

Fd fdArg(const QString& arg)
{
    Fd fd;
    QString text = arg.trimmed();
    // Taken off first, as the test for the closing bracket further down needs that bracket to be
    // the last character.
    if (text.endsWith(QLatin1String("(deleted)"))) {
        fd.deleted = true;
        text.chop(9);
    }
    const int open = text.indexOf('<');
    const QString head = open < 0 ? text : text.left(open);
    fd.number = head == QLatin1String("AT_FDCWD") ? AT_FDCWD : head.toInt();
    if (open >= 0 && text.endsWith('>')) {
        QByteArray path;
        // Pipes and sockets carry a label here and not an absolute path, so their path stays empty
        // and they later count as outside the root.
        if (unhex(text.mid(open + 1, text.size() - open - 2), &path) && path.startsWith('/'))
            fd.path = QFile::decodeName(path);
    }
    return fd;
}

// Splits the argument list at the commas outside brackets and strings.
QStringList splitArgs(const QString& args)
{
    // A comma splits only at depth 0 and outside quotes. The text 3<\x2f\x61>, [{iov_base="\x62",
    // iov_len=1}], 1 gives three parts, as the comma within the vector stands at depth 2.
    QStringList parts;
    int depth = 0;
    bool inString = false;
    int start = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QChar c = args.at(i);
        if (inString) {
            if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{' || c == '<' || c == '(')
            ++depth;
        else if (c == ']' || c == '}' || c == '>' || c == ')')
            --depth;
        else if (c == ',' && depth == 0) {
            parts << args.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    if (start < args.size())
        parts << args.mid(start).trimmed();
    return parts;
}

// The iov_base strings of a writev's vector, in order.
bool iovBytes(const QString& vector, QByteArray* bytes)
{
    bytes->clear();
    int at = 0;
    while ((at = vector.indexOf(QLatin1String("iov_base=\""), at)) >= 0) {
        // Nine characters on from the match stands the opening quote, and the text up to the next
        // quote is the hex form. Dots after that quote mean strace cut the piece, so the bytes of
        // the write cannot be rebuilt and the whole vector is refused.
        at += 9;
        const int end = vector.indexOf('"', at + 1);
        if (end < 0)
            return false;
        QByteArray part;
        if (!unhex(vector.mid(at + 1, end - at - 1), &part) || vector.mid(end + 1, 3) == QLatin1String("..."))
            return false;
        bytes->append(part);
        at = end + 1;
    }
    return true;
}

} // namespace

// One change of the watched folders.
struct CrashHarness::Op {
    enum Kind {
        Create,
        Mkdir,
        Rmdir,
        Unlink,
        Rename,
        Exchange,
        Link,
        Symlink,
        Write,
        Truncate,
        Sync, // fsync or fdatasync of path (a file: inode; a folder: -1)
        SyncFs, // syncfs of the file system that holds path
        SyncAll // sync: every file system
    };
    Kind kind;
    QString path; // device paths
    QString other; // the second name (rename, link), a link's target
    int inode = -1; // Create, Write, Truncate, Sync (-1: names only)
    qint64 offset = 0; // Write: where; Truncate: the size
    QByteArray bytes;
    QString text; // the call as the report shows it

    // check() sorts the calls by these two: data waits for a sync that covers its file, a barrier
    // releases what waits, and a call that is neither changes names.
    bool isData() const { return kind == Write || kind == Truncate; }
    bool isBarrier() const { return kind == Sync || kind == SyncFs || kind == SyncAll; }
};

namespace {

// Hard links are two names whose nodes carry the same inode. Folders and symbolic links keep -1,
// as they have no entry among the contents.
struct Node {
    enum Kind { Folder, File, Link } kind = File;
    int inode = -1;
    QString target; // a link's
};

// A file system as a table of names and one of contents.
struct Model {
    QMap<QString, Node> names; // device path → node
    // Contents may stand here without a name, as for an O_TMPFILE file or one whose create is not
    // durable yet. A file's name without contents reads as an empty file.
    QHash<int, QByteArray> data; // inode → content

    bool isFolder(const QString& path) const
    {
        const auto it = names.constFind(path);
        return it != names.constEnd() && it->kind == Node::Folder;
    }
    QStringList below(const QString& path) const
    {
        QStringList found;
        // The slash belongs to the prefix both for the search and for the test. In the sorted
        // names /a, /a.txt, /a/x, /ab the search for /a/ begins at /a/x and stops at /ab; starting
        // from /a it would meet /a.txt first and end there with nothing found.
        const QString prefix = path + '/';
        for (auto it = names.lowerBound(prefix); it != names.constEnd() && it.key().startsWith(prefix); ++it)
            found << it.key();
        return found;
    }
    // Takes everything below the name with it. The contents stay in `data`, as another name or an
    // open descriptor may still lead to the inode.
    void remove(const QString& path)
    {
        for (const QString& child : below(path))
            names.remove(child);
        names.remove(path);
    }
    void apply(const CrashHarness::Op& op);
    void applyData(const CrashHarness::Op& op);
    QByteArray key() const;
};

} // namespace

// Works on the inode and not on a name, so check() can make a file's data durable before its name
// is. An inode not met yet starts out with empty content.
void Model::applyData(const CrashHarness::Op& op)
{
    QByteArray& content = data[op.inode];
    if (op.kind == CrashHarness::Op::Truncate) {
        // A smaller size cuts the content, a larger one fills up with zeros: size 10 on 4 bytes
        // appends 6.
        if (op.offset < content.size())
            content.truncate(int(op.offset));
        else
            content.append(QByteArray(int(op.offset - content.size()), '\0'));
        return;
    }
    const qint64 end = op.offset + op.bytes.size();
    // A write past the end leaves a gap that reads as zeros. With 4 bytes there and 3 written at
    // 6, the end is 9, so 5 zeros are appended and the last 3 are then overwritten; bytes 4 and 5
    // stay zero. The copy below relies on the content reaching to `end`.
    if (content.size() < end)
        content.append(QByteArray(int(end - content.size()), '\0'));
    std::copy(op.bytes.cbegin(), op.bytes.cend(), content.begin() + op.offset);
}

void Model::apply(const CrashHarness::Op& op)
{
    using Op = CrashHarness::Op;
    switch (op.kind) {
    case Op::Create:
        // A file made without a name (O_TMPFILE) and linked in later has its
        // data already; the link is a Create of its inode under the name.
        if (!op.path.isEmpty())
            names[op.path] = Node{Node::File, op.inode, QString()};
        // The same test serves the durable model, where check() applies a file's data ahead of its
        // Create. Without it the name would come up with its synced content wiped.
        if (!data.contains(op.inode))
            data[op.inode] = QByteArray();
        break;
    case Op::Mkdir:
        names[op.path] = Node{Node::Folder, -1, QString()};
        break;
    case Op::Rmdir:
    case Op::Unlink:
        remove(op.path);
        break;
    case Op::Rename: {
        if (!names.contains(op.path) || op.path == op.other)
            break;
        // The new names are gathered before anything is removed, as they are read from the old
        // ones. For /a to /b the child /a/x keeps its part after the first two characters and
        // becomes /b/x. Whatever stood at /b goes, as a rename replaces its target. The nodes keep
        // their inodes, so no content has to move.
        QMap<QString, Node> moved;
        moved[op.other] = names.value(op.path);
        for (const QString& child : below(op.path))
            moved[op.other + child.mid(op.path.size())] = names.value(child);
        remove(op.path);
        remove(op.other);
        for (auto it = moved.cbegin(); it != moved.cend(); ++it)
            names[it.key()] = it.value();
        break;
    }
    case Op::Exchange: {
        const Node a = names.value(op.path);
        names[op.path] = names.value(op.other);
        names[op.other] = a;
        break;
    }
    case Op::Link:
        // The copied node carries the same inode, so a later write through either name shows under
        // both.
        names[op.other] = names.value(op.path);
        break;
    case Op::Symlink:
        names[op.path] = Node{Node::Link, -1, op.other};
        break;
    case Op::Write:
    case Op::Truncate:
        applyData(op);
        break;
    // A sync changes nothing that a running program sees. Its effect lies in check(), which lets
    // waiting calls into the synced and durable models when one comes.
    case Op::Sync:
    case Op::SyncFs:
    case Op::SyncAll:
        break;
    }
}

// Models with the same names, kinds, contents and link targets give the same key whatever their
// inode numbers are, which lets check() skip a state it has already visited. A file's content goes
// in as a digest of its own, so each file adds the same length however large it is.
QByteArray Model::key() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        hash.addData(it.key().toUtf8());
        hash.addData(it->kind == Node::Folder ? "\1" : it->kind == Node::Link ? "\2" : "\3");
        if (it->kind == Node::File)
            hash.addData(QCryptographicHash::hash(data.value(it->inode), QCryptographicHash::Sha1));
        else
            hash.addData(it->target.toUtf8());
        hash.addData("\0", 1);
    }
    return hash.result();
}

namespace {

// One file system of the root: the folder it is mounted on (a device path,
// "/" for the root's own) and whether it journals its names (ext3, ext4).
struct Mount {
    QString point;
    bool journalled = true;
};

// "\040" and the like in a mounts file's field, as the kernel escapes them.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // The first digit is held to 0 to 3 so that three octal digits fit one byte: \040 gives 0
        // + 4 * 8 + 0 = 32, the space. A backslash that starts no such group is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QFile::decodeName(out);
}

} // namespace

// What check() replays: `before` and the mounts are set by snapshot(), `list` by parse(). check()
// reads them and works on copies, so it can be run again on the same recording.
struct CrashHarness::Ops {
    QVector<Op> list;
    Model before;
    QVector<Mount> mounts{Mount{QStringLiteral("/"), true}}; // [0] is the root's own

    // The index in mounts of the file system that holds a device path:
    // the deepest mount point above it.
    int fileSystemOf(const QString& path) const
    {
        // The root's own file system is the answer unless a mount point fits better. With / and
        // /media/stick mounted, /media/stick/a belongs to the stick, while /media/sticker does
        // not, as the slash is part of the comparison.
        int best = 0;
        for (int i = 1; i < mounts.size(); ++i) {
            const QString& point = mounts[i].point;
            if ((path == point || path.startsWith(point + '/')) && point.size() > mounts[best].point.size())
                best = i;
        }
        return best;
    }
};

// The list can be shorter than the count of bad states, as check() keeps the text of the first
// eight only, besides a failed replay.
QString CrashReport::summary() const
{
    QString text = QStringLiteral("%1 of %2 states bad").arg(bad).arg(built);
    for (const QString& failure : failures)
        text += QStringLiteral("\n  ") + failure;
    return text;
}

// The folders are device paths, starting with a slash, and are found on the host below the root.
// They are cleaned because the tests for a path below one append the slash themselves: left as
// /data/, the prefix would be /data// and match nothing.
CrashHarness::CrashHarness(const TestRoot& root, const QStringList& folders)
    : m_Root(root.path())
    , m_Folders(folders)
    , m_Ops(std::make_shared<Ops>())
{
    for (QString& folder : m_Folders)
        folder = QDir::cleanPath(folder);
}

bool CrashHarness::available()
{
    // Looks only for the program on the PATH. Whether it may trace here shows when record() runs
    // it.
    return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
}

// A null `under` gives all the watched folders; otherwise the whole tree is read first and
// subtree() cuts it down. A watched folder that does not exist has no entry, which tells it from
// an empty one, whose only entry is the folder itself.
CrashTree CrashHarness::readTree(const QString& under, const QStringList& leaveOut) const
{
    CrashTree tree;
    for (const QString& folder : m_Folders) {
        const QString top = m_Root + folder;
        if (!QFileInfo(top).isDir())
            continue;
        tree[folder] = c_Folder;
        // The System filter also lists links whose target is missing. Without FollowSymlinks the
        // walk does not enter a linked folder, so the link stays a single entry.
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            const QString device = path.mid(m_Root.size());
            // The link test has to come first: isDir() follows links, so a link to a folder would
            // otherwise be taken for the folder.
            if (info.isSymLink())
                tree[device] = "-> " + QFile::encodeName(info.symLinkTarget());
            else if (info.isDir())
                tree[device] = c_Folder;
            else {
                QFile file(path);
                tree[device] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
            }
        }
    }
    return under.isNull() ? tree : subtree(tree, under, leaveOut);
}

// Keeps `under` itself and what lies below it, less each path of `leaveOut` with all below that.
// Under /data without /data/log, the entry /data/log/x is dropped and /data/logs is kept.
CrashTree CrashHarness::subtree(const CrashTree& tree, const QString& under, const QStringList& leaveOut)
{
    CrashTree kept;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString& path = it.key();
        if (!(path == under || path.startsWith(under + '/')))
            continue;
        const bool left = std::any_of(leaveOut.cbegin(), leaveOut.cend(),
                                      [&](const QString& out) { return path == out || path.startsWith(out + '/'); });
        if (!left)
            kept.insert(path, it.value());
    }
    return kept;
}

// Names the first difference found, or gives an empty string when the trees are equal. Entries of
// `want` that are missing or hold something else are reported ahead of entries that should not be
// there.
QString CrashHarness::difference(const CrashTree& have, const CrashTree& want)
{
    auto describe = [](const QByteArray& content) {
        if (content == c_Folder || content.startsWith("-> "))
            return QString::fromUtf8(content);
        // Only the size is shown, so two files of one length with different bytes appear in the
        // message with the same number.
        return QStringLiteral("%1 bytes").arg(content.size());
    };
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        if (!have.contains(it.key()))
            return QStringLiteral("%1 is missing").arg(it.key());
        if (have.value(it.key()) != it.value())
            return QStringLiteral("%1 holds %2 where %3 was expected")
                .arg(it.key(), describe(have.value(it.key())), describe(it.value()));
    }
    for (auto it = have.cbegin(); it != have.cend(); ++it)
        if (!want.contains(it.key()))
            return QStringLiteral("%1 is there (%2)").arg(it.key(), describe(it.value()));
    return QString();
}

// Has to run before record(), as the tree read here is what the recorded calls are replayed on.
// Everything in it counts as already on the disc, since all the models in check() start from it.
void CrashHarness::snapshot()
{
    readMounts();
    m_Old = readTree();
    Model& before = m_Ops->before;
    before = Model();
    int inode = 0;
    for (auto it = m_Old.cbegin(); it != m_Old.cend(); ++it) {
        if (it.value() == c_Folder)
            before.names[it.key()] = Node{Node::Folder, -1, QString()};
        else if (it.value().startsWith("-> "))
            before.names[it.key()] = Node{Node::Link, -1, QString::fromUtf8(it.value().mid(3))};
        else {
            before.names[it.key()] = Node{Node::File, ++inode, QString()};
            before.data[inode] = it.value();
        }
    }
}

void CrashHarness::readMounts()
{
    QVector<Mount>& mounts = m_Ops->mounts;
    // The fallback when the root has no readable mounts file: one journalled file system holds
    // everything, so a sync of any path below the root commits every name call before it.
    mounts = {Mount{QStringLiteral("/"), true}};
    QFile file(m_Root + QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString canonicalRoot = QFileInfo(m_Root).canonicalFilePath();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 3)
            continue;
        // The stick's mount point stands as a path of the host (below the
        // root) where the code under test reads it, or as a device path.
        QString point = QDir::cleanPath(unescapeMountField(fields[1]));
        // The kernel lists resolved paths while the root may have been given through a link, so
        // both spellings are cut off. A mount on the root itself becomes /, and one at the root's
        // /media/stick becomes /media/stick.
        for (const QString& top : {m_Root, canonicalRoot}) {
            if (point == top)
                point = QStringLiteral("/");
            else if (point.startsWith(top + '/'))
                point = point.mid(top.size());
        }
        if (!point.startsWith('/'))
            continue;
        // Every type but ext3 and ext4 counts as unjournalled, which asks more of the program
        // under test: only the entries a sync covers become durable, and not all the names before
        // it.
        const bool journalled = fields[2] == "ext4" || fields[2] == "ext3";
        if (point == QLatin1String("/"))
            mounts[0].journalled = journalled;
        else
            mounts.append(Mount{point, journalled});
    }
}

// Blocks until the program ends or the timeout passes. strace hands on the exit code of what it
// runs, so a code other than 0 is the program's failure or strace's own, and the output of both
// goes into `error`. On such a failure the list of an earlier recording is left as it was.
bool CrashHarness::record(const QString& program, const QStringList& arguments, QString* error,
                          const QProcessEnvironment& env, int timeoutMs)
{
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("trace"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_Root);
    process.setStandardInputFile(QProcess::nullDevice());
    // Only the recorded calls stop the program (seccomp), so a recording's
    // threads keep their pace.
    QStringList args{QStringLiteral("-f"),
                     QStringLiteral("--seccomp-bpf"),
                     QStringLiteral("-qq"),
                     QStringLiteral("-y"),
                     QStringLiteral("-xx"),
                     QStringLiteral("-s"),
                     QStringLiteral("67108864"),
                     QStringLiteral("-o"),
                     log,
                     QStringLiteral("-e"),
                     QStringLiteral("trace=") + QLatin1String(c_Calls),
                     program};
    // parse() depends on these options: -f with -o puts the process number at the start of a line,
    // -y adds the path to a descriptor, and -xx writes strings in hex, so that no quote, comma or
    // bracket of the data can upset the splitting. A write longer than the limit after -s comes
    // out cut and makes parse() fail.
    process.start(QStringLiteral("strace"), args + arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        *error = QStringLiteral("%1 did not end within %2 ms").arg(program).arg(timeoutMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 ended with %3:\n%4%5")
                     .arg(program, arguments.join(' '))
                     .arg(process.exitCode())
                     .arg(QString::fromLocal8Bit(process.readAllStandardOutput()),
                          QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    // Read before anything else touches the folders: check() compares its replay with this tree
    // and writes it back at the end.
    m_New = readTree();
    // QUELLMAR_CRASH_TRACE=<file> keeps the record for a look at it.
    if (qEnvironmentVariableIsSet("QUELLMAR_CRASH_TRACE")) {
        // QFile::copy() does not overwrite, so the record of an earlier run has to go first.
        QFile::remove(qEnvironmentVariable("QUELLMAR_CRASH_TRACE"));
        QFile::copy(log, qEnvironmentVariable("QUELLMAR_CRASH_TRACE"));
    }
    return parse(log, error);
}

// Counts the modelled changes and syncs, not the traced calls: failed calls, reads and writes
// outside the watched folders are not in the list.
int CrashHarness::operations() const
{
    return m_Ops->list.size();
}

// Reads the record a line at a time and turns a call that succeeded into an Op, with a Create
// ahead of it where a write shows before the open that made its file. Positions of descriptors are
// followed on the way, as a plain write does not say where it goes. The first call that cannot be
// modelled stops the reading with false and the reason in `error`; the list then ends early and is
// not fit for check().
bool CrashHarness::parse(const QString& logFile, QString* error)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no trace in %1").arg(logFile);
        return false;
    }
    const QString canonicalRoot = QFileInfo(m_Root).canonicalFilePath();
    Model now = m_Ops->before; // the file system as the calls see it
    QVector<Op>& ops = m_Ops->list;
    ops.clear();
    // snapshot() counts its inodes up from 1, so files made during the recording start at 1048576
    // to keep the two ranges apart. These are numbers of the model and have nothing to do with the
    // file system's own.
    int nextInode = 1 << 20;
    QHash<QString, QString> pending; // pid → the unfinished start of a call
    QHash<QString, QString> cwd; // pid → the folder chdir made current
    struct Position {
        qint64 at = 0;
        bool append = false;
    };
    QHash<QString, Position> positions; // "fd<path>" → where its writes go

    // A host path below the root as a device path; null outside it.
    auto device = [&](const QString& host) -> QString {
        // Descriptors come with resolved paths while a name argument stands as the program wrote
        // it, so both spellings of the root are tried. The root itself has nothing after the slash
        // and gives null as well.
        const QString clean = QDir::cleanPath(host);
        for (const QString& top : {m_Root, canonicalRoot})
            if (clean.startsWith(top + '/'))
                return clean.mid(top.size());
        return QString();
    };
    auto watched = [&](const QString& path) {
        return !path.isNull() && std::any_of(m_Folders.cbegin(), m_Folders.cend(), [&](const QString& folder) {
            return path == folder || path.startsWith(folder + '/');
        });
    };
    // A name argument, relative to a folder's descriptor or the current one.
    auto nameArg = [&](const QString& pid, const QString& dirArg, const QString& arg) -> QString {
        QByteArray bytes;
        if (!quoted(arg, &bytes))
            return QString();
        QString path = QFile::decodeName(bytes);
        if (!path.startsWith('/')) {
            QString base = dirArg.isNull() ? QString() : fdArg(dirArg).path;
            // A relative name starts at the folder of the descriptor if there is one, else at the
            // folder this process number last changed to, else at the root, where record() starts
            // the program.
            if (base.isEmpty())
                base = cwd.value(pid, m_Root);
            path = base + '/' + path;
        }
        return device(path);
    };
    auto inodeAt = [&](const QString& path) {
        const auto it = now.names.constFind(path);
        return it != now.names.constEnd() && it->kind == Node::File ? it->inode : -1;
    };
    // The file a descriptor of the watched folders was opened on: its
    // position and its writes follow it through a rename, also one whose
    // end strace records after a write of another thread.
    QHash<int, int> opened; // descriptor → inode
    auto inodeOf = [&](const Fd& fd) {
        const QString path = device(fd.path);
        if (!watched(path))
            return -1;
        const auto it = opened.constFind(fd.number);
        return it != opened.constEnd() ? *it : inodeAt(path);
    };
    // Descriptor 5 on inode 7 gives 5#7, which a rename of the file leaves as it is; without a
    // known inode the path takes its place. The key depends on `opened`, so that has to be set
    // before a position is stored and may be cleared only after the position is removed.
    auto keyOf = [&](const Fd& fd) {
        const int inode = inodeOf(fd);
        return inode >= 0 ? QString::number(fd.number) + '#' + QString::number(inode)
                          : QString::number(fd.number) + fd.path;
    };
    bool failed = false;
    auto unsupported = [&](const QString& what) {
        *error = QStringLiteral("the harness cannot model %1").arg(what);
        failed = true;
    };
    // `now` has to take each call at once, as the following lines are read against it: whether
    // O_CREAT makes a new file, or where the end of an appended file lies.
    auto add = [&](Op op) {
        now.apply(op);
        ops.append(op);
    };
    auto write = [&](const QString& call, const Fd& fd, qint64 offset, const QByteArray& bytes, qint64 written,
                     bool positioned) {
        const QString path = device(fd.path);
        int inode = inodeOf(fd);
        if (watched(path) && written > 0 && inode < 0 && !now.names.contains(path) && !fd.deleted) {
            // The open that made the file has not ended yet in the record
            // (strace writes a call's end when it comes, and another
            // thread's write may come first): it is made here.
            Op create{Op::Create, path, QString(), nextInode++, 0, QByteArray(), QString()};
            create.text = QStringLiteral("create(%1)").arg(path);
            add(create);
            inode = create.inode;
            opened[fd.number] = inode;
        }
        // Looked up only after the Create above, as giving the descriptor an inode changes its
        // key.
        Position& position = positions[keyOf(fd)];
        // A positioned write uses its own offset and leaves the descriptor's position alone. Other
        // writes go to that position, or with O_APPEND to the present end of the file: 3 bytes
        // appended to a file of 10 are written at 10 and leave the position at 13.
        if (!positioned)
            offset = position.append ? now.data.value(inode).size() : position.at;
        if (!positioned)
            position.at = offset + written;
        if (!watched(path) || written <= 0)
            return;
        if (inode < 0)
            return; // a file unlinked while open: no name leads to it
        // Cut to what the call returned, as a write may be short: of 100 bytes given and 60
        // written the model takes 60.
        Op op{Op::Write, path, QString(), inode, offset, bytes.left(int(written)), QString()};
        op.text = QStringLiteral("%1(%2, %3 bytes at %4)").arg(call, path).arg(written).arg(offset);
        add(op);
    };

    while (!file.atEnd() && !failed) {
        QString line = QString::fromLatin1(file.readLine()).trimmed();
        const int space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QString pid = line.left(space);
        QString rest = line.mid(space + 1).trimmed();
        // These lines tell of a process's end or of a signal and are no calls.
        if (rest.startsWith(QLatin1String("+++")) || rest.startsWith(QLatin1String("---")))
            continue;
        if (rest.endsWith(QLatin1String("<unfinished ...>"))) {
            pending[pid] = rest.chopped(16).trimmed();
            continue;
        }
        if (rest.startsWith(QLatin1String("<... "))) {
            const int resumed = rest.indexOf(QLatin1String(" resumed>"));
            if (resumed < 0)
                continue;
            // strace pads a resumed call's end to a column: ")    = 0".
            static const QRegularExpression padding(QStringLiteral("^\\)\\s+= "));
            // The halves of a call that another thread's line interrupted are joined by process
            // number: write(5<...>, "\x61", 1 and ) = 1 become one line again. The 9 is the length
            // of " resumed>". The call thus takes its place in the list by where it ended, not by
            // where it began.
            rest = pending.take(pid) + rest.mid(resumed + 9).replace(padding, QStringLiteral(") = "));
        }
        const int paren = rest.indexOf('(');
        const int equals = rest.lastIndexOf(QLatin1String(") = "));
        if (paren < 0 || equals < paren)
            continue;
        const QString call = rest.left(paren);
        const QString argText = rest.mid(paren + 1, equals - paren - 1);
        const QString retText = rest.mid(equals + 4).trimmed();
        bool numeric = false;
        // Keeps the leading number alone: 3<\x2f...> gives 3, and -1 ENOENT gives -1. A negative
        // result is a failed call that changed nothing, and a result of ? is no number; both are
        // passed over.
        const qint64 ret = retText.section(QRegularExpression(QStringLiteral("[^-0-9]")), 0, 0).toLongLong(&numeric);
        if (!numeric || ret < 0)
            continue;

        // Reads and writes of files outside the root are the most calls:
        // they are passed over before their bytes are decoded.
        if (call == QLatin1String("read") || call == QLatin1String("readv")) {
            const int open = argText.indexOf('<');
            const int close = argText.indexOf('>');
            if (open > 0 && close > open) {
                const auto it = positions.find(keyOf(fdArg(argText.left(close + 1))));
                // A read moves the place of the next plain write: after 4 bytes read from the
                // start, it goes to 4.
                if (it != positions.end())
                    it->at += ret;
            }
            continue;
        }
        const QStringList args = splitArgs(argText);
        if (args.isEmpty() && call != QLatin1String("sync"))
            continue;

        if (call == QLatin1String("open") || call == QLatin1String("openat") || call == QLatin1String("creat") ||
            call == QLatin1String("openat2")) {
            const Fd result = fdArg(retText);
            // creat has no flags argument and equals an open with these three. The third argument
            // of openat2 is a structure, but its text holds the flag names too, so the searches by
            // name below work for it as well.
            const QString flags = call == QLatin1String("creat") ? QStringLiteral("O_CREAT|O_TRUNC|O_WRONLY")
                : call == QLatin1String("open")                  ? args.value(1)
                                                                 : args.value(2);
            const Position start{0, flags.contains(QLatin1String("O_APPEND"))};
            const QString path = device(result.path);
            if (!watched(path)) {
                // Kept for files outside the watched folders too, as a sendfile may read from one
                // at its current position.
                positions[keyOf(result)] = start;
                continue;
            }
            if (opened.contains(result.number) && opened.value(result.number) == inodeAt(path)) {
                // Only the append mode is taken over. The position has already moved with that
                // early write, and storing `start` would set it back to 0.
                positions[keyOf(result)].append = start.append;
                continue; // made by a write that the record shows first
            }
            if (flags.contains(QLatin1String("O_TMPFILE"))) {
                // No name until a linkat gives it one (QSaveFile does so).
                Op op{Op::Create, QString(), QString(), nextInode++, 0, QByteArray(), QString()};
                op.text = QStringLiteral("create(a file without a name in %1)").arg(path.section(' ', 0, 0));
                add(op);
                opened[result.number] = op.inode;
                positions[keyOf(result)] = start;
                continue;
            }
            // O_CREAT on a name that exists makes nothing. O_TRUNC becomes an Op only where there
            // is content to cut, so an open that changes nothing adds no call to the list.
            if (flags.contains(QLatin1String("O_CREAT")) && !now.names.contains(path)) {
                Op op{Op::Create, path, QString(), nextInode++, 0, QByteArray(), QString()};
                op.text = QStringLiteral("create(%1)").arg(path);
                add(op);
            } else if (flags.contains(QLatin1String("O_TRUNC")) && inodeAt(path) >= 0 &&
                       !now.data.value(inodeAt(path)).isEmpty()) {
                Op op{Op::Truncate, path, QString(), inodeAt(path), 0, QByteArray(), QString()};
                op.text = QStringLiteral("open(%1, O_TRUNC)").arg(path);
                add(op);
            }
            // For a folder this stores -1, so a later fsync of its descriptor carries inode -1, by
            // which check() knows a sync of names from a sync of a file's data. It is set before
            // the position, whose key is made from it.
            opened[result.number] = inodeAt(path);
            positions[keyOf(result)] = start;
        } else if (call == QLatin1String("close")) {
            const Fd fd = fdArg(args.value(0));
            // The position goes first, as its key is found through `opened`. Both entries have to
            // go, for the system hands the same number to a later open.
            positions.remove(keyOf(fd));
            opened.remove(fd.number);
        } else if (call == QLatin1String("chdir")) {
            QByteArray bytes;
            if (quoted(args.value(0), &bytes)) {
                const QString path = QFile::decodeName(bytes);
                cwd[pid] = QDir::cleanPath(path.startsWith('/') ? path : cwd.value(pid, m_Root) + '/' + path);
            }
        } else if (call == QLatin1String("lseek")) {
            const Fd fd = fdArg(args.value(0));
            // lseek returns the resulting offset from the start of the file, whichever way the
            // move was asked for.
            positions[keyOf(fd)].at = ret;
        } else if (call == QLatin1String("write") || call == QLatin1String("pwrite64")) {
            const Fd fd = fdArg(args.value(0));
            if (!watched(device(fd.path))) {
                write(call, fd, 0, QByteArray(), ret, call == QLatin1String("pwrite64"));
                continue;
            }
            QByteArray bytes;
            if (!quoted(args.value(1), &bytes)) {
                unsupported(QStringLiteral("a write it cannot read (%1)").arg(device(fd.path)));
                continue;
            }
            const bool positioned = call == QLatin1String("pwrite64");
            write(call, fd, positioned ? args.value(3).toLongLong() : 0, bytes, ret, positioned);
        } else if (call == QLatin1String("writev") || call.startsWith(QLatin1String("pwritev"))) {
            const Fd fd = fdArg(args.value(0));
            const bool positioned = call != QLatin1String("writev");
            QByteArray bytes;
            if (watched(device(fd.path)) && !iovBytes(args.value(1), &bytes)) {
                unsupported(QStringLiteral("a vector write it cannot read (%1)").arg(device(fd.path)));
                continue;
            }
            write(call, fd, positioned ? args.value(3).toLongLong() : 0, bytes, ret, positioned);
        } else if (call == QLatin1String("ftruncate") || call == QLatin1String("truncate") ||
                   call == QLatin1String("fallocate")) {
            const QString path = call == QLatin1String("truncate") ? nameArg(pid, QString(), args.value(0))
                                                                   : device(fdArg(args.value(0)).path);
            // ftruncate and fallocate go by the descriptor and so still find the file after a
            // rename; truncate has only the name to go by.
            const int inode = call == QLatin1String("truncate") ? inodeAt(path) : inodeOf(fdArg(args.value(0)));
            if (!watched(path) || inode < 0)
                continue;
            qint64 size = args.value(1).toLongLong();
            if (call == QLatin1String("fallocate")) {
                // Only a plain allocation changes what is read: its size.
                if (args.value(1) != QLatin1String("0"))
                    continue;
                // Allocation can lengthen a file but not shorten it. On a file of 100 bytes,
                // offset 50 and length 100 give a size of 150, while offset 0 and length 40 leave
                // it at 100. The Truncate made from it then only adds zeros.
                size = std::max<qint64>(now.data.value(inode).size(),
                                        args.value(2).toLongLong() + args.value(3).toLongLong());
            }
            Op op{Op::Truncate, path, QString(), inode, size, QByteArray(), QString()};
            op.text = QStringLiteral("%1(%2, %3)").arg(call, path).arg(size);
            add(op);
        } else if (call.startsWith(QLatin1String("rename"))) {
            const bool at = call != QLatin1String("rename");
            const QString from =
                at ? nameArg(pid, args.value(0), args.value(1)) : nameArg(pid, QString(), args.value(0));
            const QString to = at ? nameArg(pid, args.value(2), args.value(3)) : nameArg(pid, QString(), args.value(1));
            const bool exchange = args.value(4).contains(QLatin1String("RENAME_EXCHANGE"));
            if (!watched(from) && !watched(to))
                continue;
            if (!watched(from) && now.names.contains(to) == false) {
                unsupported(QStringLiteral("a rename into the watched folders from outside (%1)").arg(to));
                continue;
            }
            Op op{exchange ? Op::Exchange : Op::Rename, from, to, -1, 0, QByteArray(), QString()};
            // A name moved out of the watched folders is simply gone from them, so the rename
            // becomes an Unlink, which for a folder takes what lies below as well.
            if (!watched(to))
                op = Op{Op::Unlink, from, QString(), -1, 0, QByteArray(), QString()};
            op.text = QStringLiteral("%1(%2, %3)").arg(call, from, to);
            add(op);
        } else if (call == QLatin1String("unlink") || call == QLatin1String("unlinkat") ||
                   call == QLatin1String("rmdir")) {
            const QString path = call == QLatin1String("unlinkat") ? nameArg(pid, args.value(0), args.value(1))
                                                                   : nameArg(pid, QString(), args.value(0));
            if (!watched(path))
                continue;
            const bool folder = call == QLatin1String("rmdir") || args.value(2).contains(QLatin1String("AT_REMOVEDIR"));
            Op op{folder ? Op::Rmdir : Op::Unlink, path, QString(), -1, 0, QByteArray(), QString()};
            op.text = QStringLiteral("%1(%2)").arg(call, path);
            add(op);
        } else if (call == QLatin1String("mkdir") || call == QLatin1String("mkdirat")) {
            const QString path = call == QLatin1String("mkdirat") ? nameArg(pid, args.value(0), args.value(1))
                                                                  : nameArg(pid, QString(), args.value(0));
            if (!watched(path))
                continue;
            Op op{Op::Mkdir, path, QString(), -1, 0, QByteArray(), QString()};
            op.text = QStringLiteral("mkdir(%1)").arg(path);
            add(op);
        } else if (call == QLatin1String("link") || call == QLatin1String("linkat")) {
            const bool at = call == QLatin1String("linkat");
            const QString from =
                at ? nameArg(pid, args.value(0), args.value(1)) : nameArg(pid, QString(), args.value(0));
            const QString to = at ? nameArg(pid, args.value(2), args.value(3)) : nameArg(pid, QString(), args.value(1));
            if (!watched(to))
                continue;
            QByteArray fromBytes;
            quoted(args.value(at ? 1 : 0), &fromBytes);
            static const QRegularExpression ownFd(QStringLiteral("^/proc/self/fd/([0-9]+)$"));
            const QRegularExpressionMatch fdLink = ownFd.match(QFile::decodeName(fromBytes));
            // A file made with O_TMPFILE gets its name through /proc/self/fd/N, which leads to no
            // name in the model. For N = 7 the inode is the one `opened` holds for descriptor 7.
            // It becomes a Create and not a Link, as there is no first name whose node could be
            // copied.
            if (fdLink.hasMatch() && opened.contains(fdLink.captured(1).toInt())) {
                Op op{Op::Create, to, QString(), opened.value(fdLink.captured(1).toInt()), 0, QByteArray(), QString()};
                op.text = QStringLiteral("linkat(%1)").arg(to);
                add(op);
                continue;
            }
            // The model holds no contents for files outside the watched folders, so it could not
            // say what the new name leads to.
            if (!watched(from)) {
                unsupported(QStringLiteral("a link into the watched folders from outside (%1)").arg(to));
                continue;
            }
            Op op{Op::Link, from, to, -1, 0, QByteArray(), QString()};
            op.text = QStringLiteral("link(%1, %2)").arg(from, to);
            add(op);
        } else if (call == QLatin1String("symlink") || call == QLatin1String("symlinkat")) {
            const QString path = call == QLatin1String("symlinkat") ? nameArg(pid, args.value(1), args.value(2))
                                                                    : nameArg(pid, QString(), args.value(1));
            QByteArray target;
            if (!watched(path) || !quoted(args.value(0), &target))
                continue;
            Op op{Op::Symlink, path, QFile::decodeName(target), -1, 0, QByteArray(), QString()};
            op.text = QStringLiteral("symlink(%1)").arg(path);
            add(op);
        } else if (call == QLatin1String("fsync") || call == QLatin1String("fdatasync")) {
            const Fd fd = fdArg(args.value(0));
            const QString path = device(fd.path);
            if (path.isNull())
                continue;
            // What it makes durable depends on the file system that holds
            // the path (check()); any path below the root counts, watched
            // or not.
            Op op{Op::Sync, path, QString(), inodeOf(fd), 0, QByteArray(), QString()};
            op.text = QStringLiteral("%1(%2)").arg(call, path);
            add(op);
        } else if (call == QLatin1String("syncfs")) {
            const QString path = device(fdArg(args.value(0)).path);
            if (path.isNull())
                continue;
            Op op{Op::SyncFs, path, QString(), -1, 0, QByteArray(), QString()};
            op.text = QStringLiteral("syncfs(%1)").arg(path);
            add(op);
        } else if (call == QLatin1String("sync")) {
            Op op{Op::SyncAll, QString(), QString(), -1, 0, QByteArray(), QString()};
            op.text = QStringLiteral("sync()");
            add(op);
        } else if (call == QLatin1String("sendfile")) {
            // sendfile(out, in, offset, count): the bytes are the source's,
            // read from the disc (a source the operation does not change).
            const Fd out = fdArg(args.value(0));
            const Fd in = fdArg(args.value(1));
            const QString key = keyOf(in);
            qint64 from = positions.value(key).at;
            const QString offset = args.value(2);
            // With NULL the source is read at its descriptor's position, which the call then moves
            // on by what it sent. With an offset given, the number is taken from the first pair of
            // brackets, so [4096] gives 4096, and the position stays where it was.
            if (offset != QLatin1String("NULL"))
                from = offset.section(QLatin1Char('['), 1, 1).section(QLatin1Char(']'), 0, 0).toLongLong();
            else
                positions[key].at += ret;
            QByteArray bytes;
            if (watched(device(out.path))) {
                // The source is read from the disc only after the program has ended. Within the
                // watched folders it may have changed since the call, and the bytes would then not
                // be the ones that were sent.
                if (watched(device(in.path))) {
                    unsupported(QStringLiteral("sendfile within the watched folders (%1)").arg(device(out.path)));
                    continue;
                }
                QFile source(in.path);
                if (!source.open(QIODevice::ReadOnly) || !source.seek(from)) {
                    unsupported(QStringLiteral("sendfile from %1, which cannot be read").arg(in.path));
                    continue;
                }
                bytes = source.read(ret);
            }
            write(call, out, 0, bytes, ret, false);
        } else if (call == QLatin1String("copy_file_range") || call == QLatin1String("splice")) {
            // Both calls name the target as their third argument, and the record does not show the
            // bytes they move. They can be passed over only when the target lies outside the
            // watched folders.
            const QString path = device(fdArg(args.value(2)).path);
            if (watched(path))
                unsupported(QStringLiteral("%1 into %2").arg(call, path));
        }
    }
    return !failed;
}

// Replaces the watched folders on the host altogether: what is in them and not in `tree` is
// deleted. Parent folders are made as needed, so an entry does not depend on its folder coming
// first. A tree holds no modes, owners or times, so files come back with those of newly made ones.
void CrashHarness::writeTree(const CrashTree& tree) const
{
    for (const QString& folder : m_Folders)
        QDir(m_Root + folder).removeRecursively();
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString host = m_Root + it.key();
        if (it.value() == c_Folder) {
            QDir().mkpath(host);
        } else if (it.value().startsWith("-> ")) {
            QDir().mkpath(QFileInfo(host).absolutePath());
            QFile::link(QString::fromUtf8(it.value().mid(3)), host);
        } else {
            QDir().mkpath(QFileInfo(host).absolutePath());
            QFile out(host);
            if (out.open(QIODevice::WriteOnly))
                out.write(it.value());
        }
    }
}

// Writes one state after another into the watched folders and calls the checker on each, where an
// empty answer means the state is good. The checker may change those folders, as they are cleared
// and written afresh for the next state. Needs a snapshot() and a record() that succeeded.
CrashReport CrashHarness::check(const std::function<QString(const CrashState&)>& checker)
{
    const QVector<Op>& ops = m_Ops->list;
    CrashReport report;
    QSet<QByteArray> seen;
    auto toTree = [](const Model& model) {
        CrashTree tree;
        for (auto it = model.names.cbegin(); it != model.names.cend(); ++it) {
            if (it->kind == Node::Folder)
                tree[it.key()] = c_Folder;
            else if (it->kind == Node::Link)
                tree[it.key()] = "-> " + QFile::encodeName(it->target);
            else
                tree[it.key()] = model.data.value(it->inode);
        }
        return tree;
    };
    auto visit = [&](const Model& model, const CrashState& state) {
        // The state after the operation's return is checked even if the same folders came up
        // earlier, as the checker is told so through `acknowledged` and can ask more of them. Any
        // other repeated state is neither written nor counted.
        if (!state.acknowledged) {
            const QByteArray key = model.key();
            if (seen.contains(key))
                return;
            seen.insert(key);
        }
        ++report.built;
        writeTree(toTree(model));
        const QString damage = checker(state);
        if (damage.isEmpty())
            return;
        ++report.bad;
        if (report.failures.size() < 8)
            report.failures << state.name + QStringLiteral(": ") + damage;
    };

    // QUELLMAR_CRASH_CALLS=1 lists the recorded calls, to see a report's
    // states in their sequence.
    if (qEnvironmentVariableIsSet("QUELLMAR_CRASH_CALLS"))
        for (int k = 0; k < ops.size(); ++k)
            qInfo("%d: %s", k + 1, qPrintable(ops[k].text));
    // Three models run along the calls: full (every call, what a kill
    // leaves), synced (every name, only the data a sync covered) and
    // durable (only the names and data a sync covered: what a power cut
    // leaves at the worst). A sync reaches the file system that holds its
    // path and no other (sync() reaches all).
    Model full = m_Ops->before;
    Model synced = m_Ops->before;
    Model durable = m_Ops->before;
    QVector<int> unsynced; // data calls the synced and durable models have not taken yet
    QVector<int> undurable; // name calls the durable model has not taken yet
    QVector<int> nameInode(ops.size(), -1); // the file a name call names (-1: a folder, a link)
    int lastBarrier = -1;
    auto fileSystem = [&](const QString& path) { return m_Ops->fileSystemOf(path); };
    auto parentOf = [](const QString& path) { return path.section('/', 0, -2); };
    auto below = [](const QString& path, const QString& folder) { return path.startsWith(folder + '/'); };
    // Whether the sync call `sync` covers the name call `name` on an
    // unjournalled file system (vfat): a folder's sync writes the entries it
    // holds, a file's sync its own entry (with its data and the allocation
    // table), syncfs and sync everything.
    auto covers = [&](const Op& sync, int name) {
        const Op& op = ops[name];
        if (sync.kind == Op::SyncAll || sync.kind == Op::SyncFs)
            return true;
        if (sync.inode >= 0)
            return nameInode[name] == sync.inode;
        // A rename from /a/x to /b/x is covered by a sync of either folder and is then taken
        // whole: the old name goes and the new one comes in one step.
        return parentOf(op.path) == sync.path || (!op.other.isEmpty() && parentOf(op.other) == sync.path);
    };
    visit(full, {QStringLiteral("before the first call"), false});
    for (int k = 0; k < ops.size(); ++k) {
        const Op& op = ops[k];
        const QString at = QStringLiteral("after %1 of %2: %3").arg(k + 1).arg(ops.size()).arg(op.text);
        // A single byte cannot be torn. Of 5 bytes the first 5 / 2 = 2 arrive, in a copy of
        // `full`, which itself has not taken this call yet.
        if (op.kind == Op::Write && op.bytes.size() >= 2) {
            Model torn = full;
            Op half = op;
            half.bytes = op.bytes.left(op.bytes.size() / 2);
            torn.apply(half);
            visit(torn, {at + QStringLiteral(", torn"), false});
        }
        // Found before `full` takes the call: after a rename the old name is gone from it, and the
        // lookup would give -1 for a file.
        if (op.kind == Op::Create)
            nameInode[k] = op.inode;
        else if (op.kind == Op::Rename || op.kind == Op::Link)
            nameInode[k] = full.names.value(op.path).kind == Node::File ? full.names.value(op.path).inode : -1;
        full.apply(op);
        if (op.isData()) {
            unsynced.append(k);
        } else if (op.isBarrier()) {
            const int reached = op.kind == Op::SyncAll ? -1 : fileSystem(op.path);
            QVector<int> left;
            for (int i : unsynced) {
                // A sync of a folder has inode -1, which no data call in the list carries, so it
                // makes names durable but no contents.
                const bool covered = op.kind == Op::SyncAll ||
                    (op.kind == Op::SyncFs && fileSystem(ops[i].path) == reached) ||
                    (op.kind == Op::Sync && ops[i].inode == op.inode);
                if (covered) {
                    // Waiting data is applied in the order of the calls, so where two writes
                    // overlap the later one wins. It goes in by inode, and thus works even if the
                    // durable model has no name for the file yet.
                    synced.applyData(ops[i]);
                    durable.applyData(ops[i]);
                } else {
                    left.append(i);
                }
            }
            unsynced = left;
            // A journal (ext4) commits, in their order, every name of its
            // file system before any sync there; without one (vfat) only
            // the entries the sync writes are on the disc. A name below a
            // folder whose own entry is not yet durable waits with it.
            left.clear();
            QVector<int> waiting;
            for (int i : undurable) {
                const Op& name = ops[i];
                const int system = fileSystem(name.path);
                // Say /m is a vfat stick, /m/d is made there, and /m/d/f is written and synced.
                // The file's sync covers the entry of f but not that of d, so the create of f has
                // to wait behind the mkdir: without d on the disc, no path leads to f. For a
                // waiting rename it is the new name that counts, as that one does not exist on the
                // disc yet.
                const bool dependent = std::any_of(waiting.cbegin(), waiting.cend(), [&](int w) {
                    const QString made = ops[w].kind == Op::Rename ? ops[w].other : ops[w].path;
                    return below(name.path, made) || (!name.other.isEmpty() && below(name.other, made));
                });
                const bool reachedHere = reached < 0 || system == reached;
                if (!dependent && reachedHere && (m_Ops->mounts[system].journalled || covers(op, i))) {
                    durable.apply(name);
                } else {
                    left.append(i);
                    waiting.append(i);
                }
            }
            undurable = left;
            lastBarrier = k;
        } else {
            // A name call reaches the synced model at once and the durable one only when a later
            // sync covers it.
            synced.apply(op);
            undurable.append(k);
        }
        // The three can differ after a single call. With a new file, 10 bytes written to it and no
        // sync, `full` holds 10 bytes, `synced` an empty file and `durable` no file at all. Where
        // they agree, visit() checks the state once.
        visit(full, {at, false});
        visit(synced, {at + QStringLiteral(", synced data only"), false});
        visit(durable, {at + QStringLiteral(", only what a sync made durable"), false});
    }
    const QString last = lastBarrier >= 0
        ? QStringLiteral("what the syncs made durable, the last %1").arg(ops[lastBarrier].text)
        : QStringLiteral("no sync at all");
    // Calls still waiting at this point are changes the operation returned from without making
    // them durable, and this state shows the folders without them.
    visit(durable, {QStringLiteral("cut after the operation returned: ") + last, true});
    // The model itself is checked: every call replayed gives the folders
    // the operation left, or a call was missed or misread.
    const QString replay = difference(toTree(full), m_New);
    // Reported ahead of the states, as their verdicts mean little when the replay itself is wrong.
    // It adds to the bad count though no state was built for it.
    if (!replay.isEmpty()) {
        ++report.bad;
        report.failures.prepend(QStringLiteral("the recorded calls do not replay to what the operation left: ") +
                                replay);
    }
    // The folders last held a built state, perhaps changed by the checker, so the operation's real
    // result is put back for the steps that follow.
    writeTree(m_New);
    return report;
}
