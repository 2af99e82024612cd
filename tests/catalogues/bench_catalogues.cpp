// The start-up share of the settings: every shipped catalogue loaded through
// its factory and every setting applied once, beside its floor, a bare
// parse of the same files.
#include "CatalogueFixture.h"
#include "TestRoot.h"

#include "settings/Settings.h"
#include "settings/TrackingPause.h"
#include "simboard/SimBoard.h"
#include "utilities/JsonFile.h"

#include <QApplication>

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
