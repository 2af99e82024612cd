// The preload's loader: a library's needed names read from its dynamic
// section (damaged files give none and read nothing they do not hold), and
// a plug-in's libraries mapped before it, itself left for GStreamer.
#include "MissingPeer.h"
#include "TestRoot.h"

#include "gstreamer/LibraryLoader.h"

#include <QFile>
#include <QTest>

#include <dlfcn.h>
#include <elf.h>
#include <gst/gst.h>
#include <link.h>

class TestLibraryLoader : public QObject {
    Q_OBJECT

private slots:
    void neededNamesOfASystemLibrary();
    void damagedFilesGiveNoNames_data();
    void damagedFilesGiveNoNames();
    void aPluginsLibrariesAreMappedBeforeIt();

private:
    static QString qtCorePath();
};

QString TestLibraryLoader::qtCorePath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&qVersion), &info) || !info.dli_fname)
        return QString();
    return QFile::decodeName(info.dli_fname);
}

void TestLibraryLoader::neededNamesOfASystemLibrary()
{
    const QString core = qtCorePath();
    QVERIFY(!core.isEmpty());
    const QStringList needed = LibraryLoader::neededOf(core);
    // What Qt's core library is linked against on every Linux build of it.
    QVERIFY2(needed.contains("libstdc++.so.6"), qPrintable(needed.join(' ')));
    QVERIFY2(needed.contains("libc.so.6"), qPrintable(needed.join(' ')));
    QVERIFY(!needed.contains(QString()));
    // Not a shared object, or none at all.
    QVERIFY(LibraryLoader::neededOf(QStringLiteral(__FILE__)).isEmpty());
    QVERIFY(LibraryLoader::neededOf(QStringLiteral("/nonexistent/libnothing.so")).isEmpty());
}

// Each row damages a copy of Qt's core library at one place the reader
// trusts: the reader must give no names (or only names it could read whole),
// and must not read past the file or allocate what a size claims.
void TestLibraryLoader::damagedFilesGiveNoNames_data()
{
    QTest::addColumn<int>("cutTo"); // the copy's length; -1: whole
    QTest::addColumn<int>("field"); // which header field is set
    QTest::addColumn<quint64>("value"); // to this

    enum { None, Class, ProgramHeaderCount, ProgramHeaderOffset, StringTableSize };
    QTest::newRow("cut inside the header") << 40 << int(None) << quint64(0);
    QTest::newRow("cut inside the program headers") << 100 << int(None) << quint64(0);
    QTest::newRow("cut before the dynamic section") << 4096 << int(None) << quint64(0);
    QTest::newRow("the other ELF class") << -1 << int(Class) << quint64(ELFCLASS32);
    QTest::newRow("more program headers than there are") << -1 << int(ProgramHeaderCount) << quint64(0xffff);
    QTest::newRow("program headers past the end") << -1 << int(ProgramHeaderOffset) << quint64(1);
    QTest::newRow("a string table that claims 2 GiB") << -1 << int(StringTableSize) << quint64(0x80000000u);
}

void TestLibraryLoader::damagedFilesGiveNoNames()
{
    QFETCH(int, cutTo);
    QFETCH(int, field);
    QFETCH(quint64, value);
    TestRoot root;
    QFile original(qtCorePath());
    QVERIFY(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    QVERIFY(bytes.size() > int(sizeof(ElfW(Ehdr))));
    auto* header = reinterpret_cast<ElfW(Ehdr)*>(bytes.data());
    switch (field) {
    case 1:
        header->e_ident[EI_CLASS] = static_cast<unsigned char>(value);
        break;
    case 2:
        header->e_phnum = static_cast<ElfW(Half)>(value);
        break;
    case 3:
        header->e_phoff = ElfW(Off)(bytes.size()) - 8;
        break;
    case 4: {
        // The dynamic section's DT_STRSZ, found as the reader finds it.
        const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(bytes.constData() + header->e_phoff);
        bool set = false;
        for (int i = 0; i < header->e_phnum; ++i) {
            if (segments[i].p_type != PT_DYNAMIC)
                continue;
            auto* entry = reinterpret_cast<ElfW(Dyn)*>(bytes.data() + segments[i].p_offset);
            for (; entry->d_tag != DT_NULL; ++entry)
                if (entry->d_tag == DT_STRSZ) {
                    entry->d_un.d_val = value;
                    set = true;
                }
        }
        QVERIFY(set);
        break;
    }
    default:
        break;
    }
    if (cutTo >= 0)
        bytes.truncate(cutTo);
    const QString copy = root.path() + "/libdamaged.so.1";
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();
    QCOMPARE(LibraryLoader::neededOf(copy), QStringList());
}

void TestLibraryLoader::aPluginsLibrariesAreMappedBeforeIt()
{
    // The decoder plug-in the preview preloads, as GStreamer finds it.
    gst_init(nullptr, nullptr);
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "libav");
    QUELLMAR_REQUIRE_PEER(plugin, "no libav GStreamer plug-in (gstreamer1.0-libav)");
    const QString file = QFile::decodeName(gst_plugin_get_filename(plugin));
    const bool loadedBefore = gst_plugin_is_loaded(plugin);
    gst_object_unref(plugin);
    QVERIFY(!loadedBefore);
    const QStringList needed = LibraryLoader::neededOf(file);
    QVERIFY2(!needed.isEmpty(), qPrintable(file));

    const int mapped = LibraryLoader::loadLeavesFirst(file);
    QVERIFY2(mapped > 0, qPrintable(file));
    // Every library it needs is mapped now, and the plug-in itself is not:
    // GStreamer maps it with its own flags, and that load maps only it.
    for (const QString& name : needed)
        QVERIFY2(dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_NOLOAD), qPrintable(name));
    QVERIFY(!dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_NOLOAD));
    // A second call finds everything mapped.
    QCOMPARE(LibraryLoader::loadLeavesFirst(file), 0);
}

QUELLMAR_PEER_TEST_MAIN(TestLibraryLoader)
#include "tst_libraryloader.moc"
