#include "gstreamer/LibraryLoader.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

namespace LibraryLoader {

namespace {

// Far above any library of the system (libavcodec: 12 program headers, a
// dynamic section of 1 KiB, a string table of 50 KiB), so that a damaged
// size never makes the reader allocate what the file does not hold.
constexpr quint16 c_MaxProgramHeaders = 256;
constexpr quint64 c_MaxDynamicBytes = 1 << 20;
constexpr quint64 c_MaxStringTableBytes = 16 << 20;
// Deeper than any chain of the system's libraries (the libav plug-in's is 9).
constexpr int c_MaxDepth = 64;

#if __SIZEOF_POINTER__ == 8
constexpr unsigned char c_Class = ELFCLASS64;
#else
constexpr unsigned char c_Class = ELFCLASS32;
#endif

bool readAt(QFile& file, quint64 offset, quint64 size, void* into)
{
    if (offset > quint64(file.size()) || size > quint64(file.size()) - offset || !file.seek(qint64(offset)))
        return false;
    return file.read(static_cast<char*>(into), qint64(size)) == qint64(size);
}

// The libraries mapped now (by file name) and the folders they came from.
struct Mapped {
    QSet<QString> names;
    QStringList folders;
};

int collectMapped(dl_phdr_info* info, size_t, void* data)
{
    auto* mapped = static_cast<Mapped*>(data);
    if (!info->dlpi_name || !*info->dlpi_name)
        return 0;
    const QFileInfo file(QString::fromLocal8Bit(info->dlpi_name));
    mapped->names.insert(file.fileName());
    const QString folder = file.absolutePath();
    if (!mapped->folders.contains(folder))
        mapped->folders << folder;
    return 0;
}

class Loader {
public:
    Loader() { dl_iterate_phdr(collectMapped, &m_Mapped); }

    // Maps what `path` needs, deepest first; not `path` itself.
    void loadNeeded(const QString& path, int depth)
    {
        if (depth > c_MaxDepth)
            return;
        for (const QString& name : neededOf(path)) {
            if (m_Mapped.names.contains(name) || m_Tried.contains(name))
                continue;
            m_Tried.insert(name);
            const QString file = find(name);
            if (file.isEmpty())
                continue;
            loadNeeded(file, depth + 1);
            if (dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL)) {
                m_Mapped.names.insert(name);
                ++m_Loaded;
            } else {
                // Left for the plug-in's own load, which maps it with the
                // sibling it counts on.
                const char* error = dlerror();
                LOGD << "Not mapped alone: " << (error ? error : name.toLocal8Bit().constData());
            }
        }
    }

    int loaded() const { return m_Loaded; }

private:
    QString find(const QString& name) const
    {
        // A needed name is a file name; one with a folder in it is not the
        // loader's search, so it is left to the loader.
        if (name.contains(QLatin1Char('/')))
            return QString();
        for (const QString& folder : m_Mapped.folders) {
            const QString file = folder + QLatin1Char('/') + name;
            if (QFileInfo(file).isFile())
                return file;
        }
        return QString();
    }

    Mapped m_Mapped;
    QSet<QString> m_Tried;
    int m_Loaded = 0;
};

} // namespace

QStringList neededOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ElfW(Ehdr) header;
    if (!readAt(file, 0, sizeof header, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != c_Class || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phnum > c_MaxProgramHeaders)
        return {};
    QVector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readAt(file, header.e_phoff, sizeof(ElfW(Phdr)) * segments.size(), segments.data()))
        return {};
    const ElfW(Phdr)* dynamicSegment = nullptr;
    for (const ElfW(Phdr) & segment : segments)
        if (segment.p_type == PT_DYNAMIC)
            dynamicSegment = &segment;
    if (!dynamicSegment || dynamicSegment->p_filesz > c_MaxDynamicBytes)
        return {};
    QVector<ElfW(Dyn)> dynamic(int(dynamicSegment->p_filesz / sizeof(ElfW(Dyn))));
    if (!readAt(file, dynamicSegment->p_offset, sizeof(ElfW(Dyn)) * dynamic.size(), dynamic.data()))
        return {};
    quint64 tableAddress = 0;
    quint64 tableSize = 0;
    QVector<quint64> needed;
    for (const ElfW(Dyn) & entry : dynamic) {
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == DT_NEEDED)
            needed << entry.d_un.d_val;
        else if (entry.d_tag == DT_STRTAB)
            tableAddress = entry.d_un.d_ptr;
        else if (entry.d_tag == DT_STRSZ)
            tableSize = entry.d_un.d_val;
    }
    if (needed.isEmpty() || tableSize == 0 || tableSize > c_MaxStringTableBytes)
        return {};
    // The string table's address, as the file's loaded segments place it.
    quint64 tableOffset = 0;
    bool placed = false;
    for (const ElfW(Phdr) & segment : segments)
        if (segment.p_type == PT_LOAD && tableAddress >= segment.p_vaddr &&
            tableAddress - segment.p_vaddr < segment.p_filesz) {
            tableOffset = tableAddress - segment.p_vaddr + segment.p_offset;
            placed = true;
            break;
        }
    QByteArray table(int(tableSize), '\0');
    if (!placed || !readAt(file, tableOffset, tableSize, table.data()))
        return {};
    QStringList names;
    for (const quint64 at : needed) {
        if (at >= tableSize)
            return {};
        const int end = table.indexOf('\0', int(at));
        if (end < 0)
            return {};
        names << QFile::decodeName(table.mid(int(at), end - int(at)));
    }
    return names;
}

int loadLeavesFirst(const QString& path)
{
    Loader loader;
    loader.loadNeeded(path, 0);
    return loader.loaded();
}

} // namespace LibraryLoader
