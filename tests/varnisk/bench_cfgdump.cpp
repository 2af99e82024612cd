// The full configuration dump against zero-latency simulated models (the
// SPI engines answer at once, waits run on virtual time), beside its floor:
// the same text written to the same file in one write.
#include "FrontEndBench.h"

#include "varnisk/CfgDumpSource.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// No registry, and a fixed clock.
class FixedClock : public CfgDumpSource {
public:
    bool settingText(const QString&, QString*) const override { return false; }
    QDateTime now() const override { return QDateTime(QDate(2026, 8, 3), QTime(9, 5, 7)); }
};

struct Fixture {
    Fixture()
    {
        bench.ctrl->setDumpSource(std::make_shared<FixedClock>());
        path = bench.root.path() + QStringLiteral("/bench.cfgDmp");
        // A program that uses eight profiles, so all sections have columns.
        for (uint32_t i = 0; i < 8; ++i)
            bench.pl->poke32(0x210000 + 4 * i, 0x8000 | i);
        bench.pl->poke32(0x210000 + 4 * 8, 0x0000);
        bench.pl->poke32(0x400100, 0x3F03);
    }

    FrontEndBench bench;
    QString path;
};

Fixture* g_Fixture = nullptr;

void BM_CfgDump(benchmark::State& state)
{
    for (auto _ : state) {
        if (!g_Fixture->bench.ctrl->dmpCfg(g_Fixture->path)) {
            state.SkipWithError("dmpCfg failed");
            break;
        }
        g_Fixture->bench.capture.clear();
    }
    state.SetBytesProcessed(state.iterations() * QFile(g_Fixture->path).size());
}

void BM_CfgDumpFloor(benchmark::State& state)
{
    QFile source(g_Fixture->path);
    g_Fixture->bench.ctrl->dmpCfg(g_Fixture->path);
    if (!source.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no dump to copy");
        return;
    }
    const QByteArray text = source.readAll();
    source.close();
    for (auto _ : state) {
        QFile file(g_Fixture->path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write(text) != text.size()) {
            state.SkipWithError("write failed");
            break;
        }
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

BENCHMARK(BM_CfgDump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CfgDumpFloor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto fixture = std::make_unique<Fixture>();
    g_Fixture = fixture.get();
    benchmark::RunSpecifiedBenchmarks();
    g_Fixture = nullptr;
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
