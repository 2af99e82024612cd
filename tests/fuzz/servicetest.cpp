// The service tests' files as the application reads them: the input's
// first byte picks one. 0: the definitions ("serviceTests.json"), read as
// the selection reads them: the entries accepted keep their order and their
// positions, and a list that offers nothing says why. 1: the last results
// bundle, its summary ("result.json") up to the first NUL byte and a
// report artifact ("probe-report.json") after it, read by the result
// dialog and rendered as the screen and the PDF show each test; no
// artifact it reads lies outside the bundle.
#include "KitFixture.h"
#include "ServiceTestFixture.h"

#include "core/RootPath.h"
#include "servicetests/ServiceTestResultDialog.h"
#include "servicetests/ServiceTests.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

void bundle(const QByteArray& input)
{
    const QString results = ServiceTests::getResultsDir();
    const QString dir = results + QStringLiteral("/last");
    const int nul = input.indexOf('\0');
    Bench& bench = *g_Bench;
    QDir(bench.fixture.root.file(dir)).removeRecursively();
    bench.fixture.root.writeFile(dir + QStringLiteral("/result.json"), nul < 0 ? input : input.left(nul));
    if (nul >= 0)
        bench.fixture.root.writeFile(dir + QStringLiteral("/probe-report.json"), input.mid(nul + 1));
    ServiceTestResultDialog dialog(&bench.kit.window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    const QString inside = QFileInfo(Quellmar::rootPath(dir)).canonicalFilePath() + QLatin1Char('/');
    int number = 0;
    for (const ServiceTestResultDialog::TestResult& result : dialog.results()) {
        for (const QString& name : result.artifacts) {
            const QString file = dialog.artifactFile(name);
            if (!file.isNull() && QFileInfo::exists(file) && !QFileInfo(file).canonicalFilePath().startsWith(inside))
                fail("an artifact outside the bundle:", name);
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
