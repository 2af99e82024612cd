// The start-up share of the settings: every shipped catalogue parsed, and
// loaded through its factory with every setting applied once, each beside
// its floor: the same files read and given to QJsonDocument::fromJson past
// their comment header, and for the load the same settings' values then
// set by hand into a plain table.
//
// Run a case and its floor interleaved on a shared machine:
//     bench_catalogues --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include "CatalogueFixture.h"
#include "TestRoot.h"

#include "settings/Settings.h"
#include "settings/TrackingPause.h"
#include "simboard/SimBoard.h"
#include "utilities/JsonFile.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QVariantHash>

#include <benchmark/benchmark.h>

namespace {

QStringList shippedPaths()
{
    QStringList paths;
    for (const ShippedCatalogue& catalogue : shippedCatalogues())
        paths << shippedJsonDir() + QLatin1Char('/') + catalogue.file;
    return paths;
}

void BM_ParseShippedCatalogues(benchmark::State& state)
{
    const QStringList paths = shippedPaths();
    for (auto _ : state) {
        for (const QString& path : paths) {
            QJsonObject object;
            JsonFile::readJsonFile(path, object, nullptr);
            benchmark::DoNotOptimize(object);
        }
    }
}
BENCHMARK(BM_ParseShippedCatalogues)->Unit(benchmark::kMicrosecond);

// The least a program does for the same objects: the file read whole, its
// leading "//" lines passed over, the rest parsed.
QJsonObject bareParse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    int pos = 0;
    while (pos < bytes.size()) {
        while (pos < bytes.size() && (bytes.at(pos) == '\r' || bytes.at(pos) == '\n'))
            ++pos;
        if (!bytes.mid(pos, 2).startsWith("//"))
            break;
        while (pos < bytes.size() && bytes.at(pos) != '\n')
            ++pos;
    }
    return QJsonDocument::fromJson(bytes.mid(pos)).object();
}

void BM_Floor_FromJsonOfTheSameBytes(benchmark::State& state)
{
    const QStringList paths = shippedPaths();
    for (auto _ : state) {
        for (const QString& path : paths) {
            const QJsonObject object = bareParse(path);
            benchmark::DoNotOptimize(object);
        }
    }
}
BENCHMARK(BM_Floor_FromJsonOfTheSameBytes)->Unit(benchmark::kMicrosecond);

void BM_LoadAndApplyShippedCatalogues(benchmark::State& state)
{
    TestRoot root;
    root.writeFile(QStringLiteral("/sys/bus/i2c/devices/0-0038/key_click"), QByteArray());
    // The LCD backlight asks fw_printenv on every query; the benchmark
    // measures the catalogues, not that program.
    root.addFakeProgram(QStringLiteral("fw_printenv"), 0, "lcd_en=1\n");
    // The goggle setting's device events come from the board's netlink.
    quellmar::sim::SimBoard board;
    board.install();
    FakeHost host;
    qlog::init(qlog::c_MainInstance, qlog::none);
    for (auto _ : state) {
        // The registry's own built-in settings are not the catalogues' share.
        state.PauseTiming();
        auto settings = std::make_unique<Settings>(Settings::Environment());
        state.ResumeTiming();
        QStringList names;
        for (const ShippedCatalogue& catalogue : shippedCatalogues()) {
            std::unique_ptr<SettingsFactory> factory(catalogue.factory(host));
            names << factory->getAvailableSettings();
            settings->loadSettings(shippedJsonDir() + QLatin1Char('/') + catalogue.file, std::move(factory));
        }
        names.removeAll(QStringLiteral("LCDBrightness"));
        {
            const TrackingPause pause(settings->getUserSetting(),
                                      TrackingPause::UserScan | TrackingPause::UserSystem | TrackingPause::System,
                                      settings->getSystemSettingsTracker());
            benchmark::DoNotOptimize(settings->applySettings(names));
        }
        state.PauseTiming();
        settings.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAndApplyShippedCatalogues)->Unit(benchmark::kMicrosecond);

// The floor: the same files parsed, and each setting's default (the value
// the load applies) set by hand, name to value, into a plain table.
void BM_Floor_SameSettingsSetByHand(benchmark::State& state)
{
    const QStringList paths = shippedPaths();
    for (auto _ : state) {
        QVariantHash values;
        for (const QString& path : paths) {
            const QJsonObject object = bareParse(path);
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                const QJsonObject setting = it.value().toObject();
                if (setting.contains(QLatin1String("default")))
                    values.insert(it.key(), setting.value(QLatin1String("default")).toVariant());
            }
        }
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_Floor_SameSettingsSetByHand)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QUELLMAR_TEST_SOURCE_DIR"))
        qputenv("QUELLMAR_TEST_SOURCE_DIR", QUELLMAR_TEST_SOURCE_DIR);
    QApplication app(argc, argv);
    qRegisterMetaType<NV12OptionCfg>("NV12OptionCfg");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
