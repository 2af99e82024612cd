// The service tests' files as the application reads them: the input's
// first byte picks one. 0: the definitions ("serviceTests.json"), read as
// the selection reads them: the entries accepted keep their order and their
// positions, and a list that offers nothing says why. 1: the last results
// bundle, its summary ("result.json") up to the first NUL byte and a
// report artifact ("probe-report.json") after it, then after a second NUL
// the bundle's links, one a line, "name<TAB>target" (the name inside the
// bundle, the target as the link holds it, one that starts with "/" taken
// below the test's root). Beside the bundle lie "outside.json" and a
// folder "elsewhere" with "hist.bmp" and "probe-report.json" of their own,
// for the links to reach. It is read by the result dialog and rendered as
// the screen and the PDF show each test; no artifact it reads lies outside
// the bundle, through a link or otherwise, and every one inside is read.
#include "KitFixture.h"
#include "ServiceTestFixture.h"

#include "core/RootPath.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "servicetests/ServiceTests.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr size_t c_MaxInput = 1 << 16;

struct Bench {
    ServiceTestFixture fixture;
    KitFixture kit;
};

Bench* g_Bench = nullptr;

void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail.left(300)));
    std::abort();
}

void definitions(const QByteArray& file)
{
    g_Bench->fixture.root.writeFile(QStringLiteral("/usr/share/quellmar/resources/json/serviceTests.json"), file);
    QString error;
    const QList<ServiceTestDef> tests = ServiceTests::loadDefinitions(&error);
    if (tests.isEmpty() && error.isEmpty())
        fail("nothing offered, and no word why");
    int last = -1;
    for (const ServiceTestDef& test : tests) {
        if (test.index <= last)
            fail("the entries are out of their file's order:", test.id);
        last = test.index;
    }
    if (ServiceTests::getResultsDir().isEmpty())
        fail("no results directory");
}

// A name inside the bundle: relative, no part of it "..", no NUL.
bool insideName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Makes the folders of name inside the bundle; false when a part of it is
// a link already made there (what is made below it would lie outside) or
// the name itself is taken.
bool makeFolders(const QString& bundle, const QString& name)
{
    QString at = bundle;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (int i = 0; i + 1 < parts.size(); ++i) {
        at += QLatin1Char('/') + parts[i];
        const QFileInfo folder(at);
        if (folder.isSymLink() || (folder.exists() && !folder.isDir()))
            return false;
        if (!folder.exists() && !QDir().mkdir(at))
            return false;
    }
    const QFileInfo link(bundle + QLatin1Char('/') + name);
    return !link.exists() && !link.isSymLink();
}

void makeLinks(const QString& dir, const QByteArray& lines)
{
    const TestRoot& root = g_Bench->fixture.root;
    const QString bundle = root.file(dir);
    for (const QByteArray& line : lines.split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        const QString name = QString::fromUtf8(line.left(tab));
        QString target = QString::fromUtf8(line.mid(tab + 1));
        if (!insideName(name) || target.isEmpty() || target.contains(QChar(0)) || !makeFolders(bundle, name))
            continue;
        if (target.startsWith(QLatin1Char('/')))
            target = root.file(target);
        if (::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(bundle + QLatin1Char('/') + name).constData()) != 0)
            fail("cannot make the link", name);
    }
}

void bundle(const QByteArray& input)
{
    const QString results = ServiceTests::getResultsDir();
    const QString dir = results + QStringLiteral("/last");
    const int nul = input.indexOf('\0');
    const int second = nul < 0 ? -1 : input.indexOf('\0', nul + 1);
    Bench& bench = *g_Bench;
    QDir(bench.fixture.root.file(dir)).removeRecursively();
    bench.fixture.root.writeFile(dir + QStringLiteral("/result.json"), nul < 0 ? input : input.left(nul));
    if (nul >= 0)
        bench.fixture.root.writeFile(dir + QStringLiteral("/probe-report.json"),
                                     input.mid(nul + 1, second < 0 ? -1 : second - nul - 1));
    if (second >= 0)
        makeLinks(dir, input.mid(second + 1));
    ServiceTestResultDialog dialog(&bench.kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    const QString inside = QFileInfo(Quellmar::rootPath(dir)).canonicalFilePath() + QLatin1Char('/');
    int number = 0;
    for (const ServiceTestResultDialog::TestResult& result : dialog.results()) {
        for (const QString& name : result.artifacts) {
            const QString file = dialog.artifactFile(name);
            if (!file.isNull() && QFileInfo::exists(file) && !QFileInfo(file).canonicalFilePath().startsWith(inside))
                fail("an artifact outside the bundle:", name);
            // And one that is there, inside, through links or not, is read.
            const QFileInfo there(bench.fixture.root.file(dir) + QLatin1Char('/') + name);
            if (file.isNull() && insideName(name) && there.exists() && there.canonicalFilePath().startsWith(inside))
                fail("an artifact inside the bundle refused:", name);
        }
        QTextDocument screen;
        dialog.buildTestHtml(&screen, result, ++number, 0, false);
        QTextDocument print;
        dialog.buildTestHtml(&print, result, number, 620, true);
        ServiceTestResultDialog::getVerdictText(result);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    g_Bench = new Bench;
    g_Bench->fixture.writeDefinitions({ServiceTestFixture::def(QStringLiteral("probe"))});
    // What the links of a bundle reach outside it.
    const QString results = ServiceTests::getResultsDir();
    TestRoot& root = g_Bench->fixture.root;
    root.writeFile(results + QStringLiteral("/outside.json"),
                   "{\"cases\": [{\"label\": \"outside\", \"passed\": true}]}");
    root.writeFile(results + QStringLiteral("/elsewhere/probe-report.json"),
                   "{\"cases\": [{\"label\": \"elsewhere\", \"passed\": false}]}");
    QImage histogram(8, 4, QImage::Format_RGB32);
    histogram.fill(Qt::red);
    histogram.save(root.file(results + QStringLiteral("/elsewhere/hist.bmp")), "BMP");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > c_MaxInput)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    if (data[0] % 2 == 0) {
        definitions(input);
        g_Bench->fixture.writeDefinitions({ServiceTestFixture::def(QStringLiteral("probe"))});
    } else {
        bundle(input);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
