// The ageing frame selector: the quality gate and the eligibility limits,
// binning and widening of the bins, the replacement rule of a full bin,
// admission, and the spread of the frames chosen for one head run.
#include "coral/AgingFrameSelector.h"

#include <QTest>

#include <algorithm>
#include <vector>

class TestFrameSelector : public QObject {
    Q_OBJECT

private slots:
    void gateAndEligibility_data()
    {
        QTest::addColumn<float>("background");
        QTest::addColumn<float>("pregnant");
        QTest::addColumn<float>("ovary");
        QTest::addColumn<float>("fluid");
        QTest::addColumn<bool>("binned");
        QTest::addColumn<unsigned>("kept");
        QTest::addColumn<unsigned>("foetus");
        QTest::addColumn<unsigned>("fluidCount");
        QTest::newRow("background at the limit") << 0.98f << 0.5f << 0.f << 0.f << true << 1u << 1u << 0u;
        QTest::newRow("background above") << 0.981f << 0.5f << 0.f << 0.f << false << 0u << 0u << 0u;
        QTest::newRow("ovary above") << 0.f << 0.5f << 0.99f << 0.f << false << 0u << 0u << 0u;
        QTest::newRow("neither foetus nor fluid") << 0.f << 0.3f << 0.f << 0.5f << false << 1u << 0u << 0u;
        QTest::newRow("fluid only") << 0.f << 0.f << 0.f << 0.6f << true << 1u << 0u << 1u;
        QTest::newRow("both") << 0.f << 0.4f << 0.f << 0.6f << true << 1u << 1u << 1u;
        QTest::newRow("invalid result") << -1.f << -1.f << -1.f << -1.f << false << 1u << 0u << 0u;
    }

    void gateAndEligibility()
    {
        QFETCH(float, background);
        QFETCH(float, pregnant);
        QFETCH(float, ovary);
        QFETCH(float, fluid);
        QFETCH(bool, binned);
        AgingFrameSelector selector;
        QCOMPARE(selector.ingest(7, background, pregnant, 0.f, ovary, fluid), binned);
        QTEST(selector.getKeptCount(), "kept");
        QTEST(selector.getFoetusCount(), "foetus");
        QTEST(selector.getFluidCount(), "fluidCount");
    }

    void rebinning()
    {
        AgingFrameSelector selector;
        // The first eligible frame opens bin 0 whatever its serial.
        QVERIFY(selector.ingest(100, 0, 0.5f, 0, 0, 0));
        for (unsigned s = 101; s < 125; ++s)
            QVERIFY(selector.ingest(s, 0, 0.5f, 0, 0, 0));
        QCOMPARE(selector.getRebinCount(), 0u);
        QVERIFY(selector.ingest(125, 0, 0.5f, 0, 0, 0));
        QCOMPARE(selector.getRebinCount(), 1u);
        QCOMPARE(selector.getFramesPerBin(), 2u);
        unsigned live[AgingFrameSelector::c_MaxLive];
        QCOMPARE(selector.getLiveIndices(live), 26);
        // A serial far beyond still lands in the last bin after one widening.
        QVERIFY(selector.ingest(100 + 25 * 40, 0, 0.5f, 0, 0, 0));
        QCOMPARE(selector.getFramesPerBin(), 41u);
        const int n = selector.getLiveIndices(live);
        QVERIFY(std::find(live, live + n, 100u + 25 * 40) != live + n);
    }

    void fullBinReplacement()
    {
        AgingFrameSelector selector;
        for (int slot = 0; slot < 8; ++slot)
            QVERIFY(selector.insertBin(3, unsigned(slot), 0.5f + 0.01f * slot, 1));
        // Equal to the weakest: dropped.
        QVERIFY(!selector.insertBin(3, 50, 0.5f, 1));
        // Better than the weakest: it replaces that one (serial 0).
        QVERIFY(selector.insertBin(3, 51, 0.505f, 1));
        unsigned live[AgingFrameSelector::c_MaxLive];
        const int n = selector.getLiveIndices(live);
        QCOMPARE(n, 8);
        QCOMPARE(live[0], 51u);
        // Among equal weakest scores the later serial goes first.
        AgingFrameSelector ties;
        for (int slot = 0; slot < 8; ++slot)
            ties.insertBin(0, unsigned(slot), 0.5f, 1);
        QVERIFY(ties.insertBin(0, 9, 0.6f, 1));
        ties.getLiveIndices(live);
        QCOMPARE(live[7], 9u);
    }

    // A frame's score is its pregnancy output plus a fifth of its fluid
    // output: against a full bin of 0.5, fluid 0.6 lifts 0.39 above the
    // weakest (0.51) but not 0.37 (0.49); a weight of 0.15 or 0.25 would
    // decide both the same way.
    void scoreWeighsFluidAFifth_data()
    {
        QTest::addColumn<float>("pregnant");
        QTest::addColumn<float>("fluid");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("0.39 + 0.2 x 0.6") << 0.39f << 0.6f << true;
        QTest::newRow("0.37 + 0.2 x 0.6") << 0.37f << 0.6f << false;
        QTest::newRow("fluid alone, 0.2 x 0.9") << 0.f << 0.9f << false;
        QTest::newRow("pregnancy alone, 0.51") << 0.51f << 0.f << true;
    }

    void scoreWeighsFluidAFifth()
    {
        QFETCH(float, pregnant);
        QFETCH(float, fluid);
        AgingFrameSelector selector;
        // One serial: every frame falls into bin 0, which fills with 0.5.
        for (int i = 0; i < AgingFrameSelector::c_Slots; ++i)
            QVERIFY(selector.ingest(0, 0, 0.5f, 0, 0, 0));
        QTEST(selector.ingest(0, 0, pregnant, 0, 0, fluid), "replaces");
    }

    void admission_data()
    {
        QTest::addColumn<int>("foetus");
        QTest::addColumn<int>("fluid");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("5 foetus, 25 fluid") << 5 << 25 << true;
        QTest::newRow("5 foetus, 24 fluid") << 5 << 24 << false;
        QTest::newRow("10 foetus, no fluid") << 10 << 0 << true;
        QTest::newRow("9 foetus, no fluid") << 9 << 0 << false;
    }

    void admission()
    {
        QFETCH(int, foetus);
        QFETCH(int, fluid);
        AgingFrameSelector selector;
        unsigned serial = 0;
        for (int i = 0; i < foetus; ++i)
            selector.ingest(serial++, 0, 0.5f, 0, 0, 0);
        for (int i = 0; i < fluid; ++i)
            selector.ingest(serial++, 0, 0, 0, 0, 0.6f);
        QFETCH(bool, admitted);
        QCOMPARE(selector.isAdmitted(), admitted);
        unsigned out[64];
        QCOMPARE(selector.select(out, 64) > 0, admitted);
    }

    void candidatesAndRange()
    {
        // 7 foetus frames: every binned frame is a candidate.
        AgingFrameSelector seven;
        unsigned serial = 0;
        for (int i = 0; i < 7; ++i)
            seven.ingest(serial++, 0, 0.5f, 0, 0, 0);
        for (int i = 0; i < 25; ++i)
            seven.ingest(serial++, 0, 0, 0, 0, 0.6f);
        unsigned out[200];
        int n = seven.select(out, 200);
        QVERIFY(std::any_of(out, out + n, [](unsigned s) { return s >= 7; }));
        // 8 foetus frames: only those.
        AgingFrameSelector eight;
        serial = 0;
        for (int i = 0; i < 25; ++i)
            eight.ingest(serial++, 0, 0, 0, 0, 0.6f);
        for (int i = 0; i < 8; ++i)
            eight.ingest(serial++, 0, 0.5f, 0, 0, 0);
        n = eight.select(out, 200);
        QCOMPARE(n, 8);
        QVERIFY(std::all_of(out, out + n, [](unsigned s) { return s >= 25; }));
    }

    void spreadOverTheScan()
    {
        // 25 slices of 8 frames each: 200 foetus frames, serials 0 to 199.
        AgingFrameSelector selector;
        for (unsigned s = 0; s < 200; ++s)
            QVERIFY(selector.ingest(s, 0, 0.4f + 0.001f * float(s % 8 == 3 ? 8 : s % 8), 0, 0, 0));
        unsigned out[64];
        const int n = selector.select(out, 64);
        QCOMPARE(n, 64);
        QVERIFY(std::is_sorted(out, out + n));
        // Every slice gives its best (position 3) first, then its second pick
        // (the middle one of the remaining seven, position 4); the third
        // picks (position 1) come from slices 0 to 13 only.
        std::vector<int> perSlice(25, 0);
        for (int i = 0; i < n; ++i)
            ++perSlice[out[i] / 8];
        for (int j = 0; j < 25; ++j)
            QCOMPARE(perSlice[size_t(j)], j < 14 ? 3 : 2);
        for (int j = 0; j < 25; ++j) {
            QVERIFY(std::find(out, out + n, unsigned(8 * j + 3)) != out + n);
            QVERIFY(std::find(out, out + n, unsigned(8 * j + 4)) != out + n);
        }
        for (int j = 0; j < 14; ++j)
            QVERIFY(std::find(out, out + n, unsigned(8 * j + 1)) != out + n);
    }

    void resetStartsAfresh()
    {
        AgingFrameSelector selector;
        for (unsigned s = 0; s < 30; ++s)
            selector.ingest(s, 0, 0.5f, 0, 0, 0);
        selector.reset();
        QCOMPARE(selector.getKeptCount(), 0u);
        QCOMPARE(selector.getFramesPerBin(), 1u);
        unsigned live[AgingFrameSelector::c_MaxLive];
        QCOMPARE(selector.getLiveIndices(live), 0);
        QVERIFY(!selector.isAdmitted());
    }
};

QTEST_GUILESS_MAIN(TestFrameSelector)
#include "tst_frameselector.moc"
