// The ageing head's ordinal decoding and the progress of an ageing scan,
// against worked numbers: flattening, interpolation, the status rules and
// their boundaries, the bar before and after admission, when the age may be
// shown, and the overlay's age text.
#include "coral/AgingResult.h"

#include <QTest>

#include <vector>

namespace {

using S = AgingDiagnosticResult::Status;

// count ordinals: value hi below index a, mid from a to b - 1, lo from b.
std::vector<float> steps(int count, int a, float hi, int b, float mid, float lo)
{
    std::vector<float> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        p[size_t(i)] = i < a ? hi : (i < b ? mid : lo);
    return p;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<float>)

class TestAgingDecode : public QObject {
    Q_OBJECT

private slots:
    void fromOrdinal_data()
    {
        QTest::addColumn<std::vector<float>>("p");
        QTest::addColumn<float>("age");
        QTest::addColumn<float>("delta"); // negative: not checked
        QTest::addColumn<int>("status");

        QTest::newRow("all above one half, 58 outputs")
            << std::vector<float>(58, 0.9f) << 215.f << -1.f << int(S::Over210Days);
        QTest::newRow("all above one half, 50 outputs")
            << std::vector<float>(50, 0.9f) << 122.f << -1.f << int(S::Over210Days);
        QTest::newRow("none above one half") << std::vector<float>(58, 0.1f) << 15.f << -1.f << int(S::Under20Days);
        // One half is not above one half: every output at exactly 0.5 reads
        // as the youngest age, and a run of 0.5 after the crossing ends the
        // crossing at its first threshold.
        QTest::newRow("all exactly one half") << std::vector<float>(58, 0.5f) << 15.f << -1.f << int(S::Under20Days);
        QTest::newRow("one half after the crossing")
            << steps(58, 17, 0.9f, 58, 0.5f, 0.f) << 41.f << -1.f << int(S::NoConfidence);
        // (0.2, 0.9, 0.1, ...) reads as (0.9, 0.9, 0.1, ...): between 20 and 22.
        QTest::newRow("rising values flattened") << [] {
            std::vector<float> p(58, 0.1f);
            p[0] = 0.2f;
            p[1] = 0.9f;
            return p;
        }() << 21.f << -1.f << int(S::Under30Days);
        // 0.7 then 0.3 between the thresholds 40 and 41.
        QTest::newRow("interpolated crossing")
            << steps(58, 17, 0.7f, 17, 0.f, 0.3f) << 40.5f << -1.f << int(S::NoConfidence);
        QTest::newRow("age exactly 20") << steps(58, 1, 0.9f, 2, 0.5f, 0.f) << 20.f << -1.f << int(S::Under20Days);
        // Exactly 30 is not "under 30": the confidence rules decide.
        QTest::newRow("age exactly 30") << steps(58, 6, 0.9f, 7, 0.5f, 0.f) << 30.f << -1.f << int(S::HighConfidence);
        // A certain step: no spread at all.
        QTest::newRow("no spread") << steps(58, 20, 1.f, 20, 0.f, 0.f) << 43.5f << 0.f << int(S::NoConfidence);
        // Two masses 0.6 at 41 and 0.4 at 42 (or 59, 77): spread 1.349 x
        // the distance x sqrt(0.24); the width at 40.83 days is 6.4.
        QTest::newRow("narrow: high confidence")
            << steps(58, 17, 1.f, 18, 0.4f, 0.f) << 41.f - 1.f / 6 << 0.3437f << int(S::HighConfidence);
        QTest::newRow("wider: low confidence")
            << steps(58, 17, 1.f, 34, 0.4f, 0.f) << 41.f - 1.f / 6 << 6.187f << int(S::LowConfidence);
        QTest::newRow("widest: no confidence")
            << steps(58, 17, 1.f, 40, 0.4f, 0.f) << 41.f - 1.f / 6 << 12.37f << int(S::NoConfidence);
    }

    void fromOrdinal()
    {
        QFETCH(std::vector<float>, p);
        QFETCH(float, age);
        QFETCH(float, delta);
        QFETCH(int, status);
        const AgingDiagnosticResult r = AgingDiagnosticResult::fromOrdinal(p.data(), int(p.size()));
        QVERIFY2(qAbs(r.getAge() - age) < 1e-3f, qPrintable(QString::number(double(r.getAge()))));
        if (delta >= 0)
            QVERIFY2(qAbs(r.getDelta() - delta) < 2e-3f, qPrintable(QString::number(double(r.getDelta()))));
        QCOMPARE(AgingDiagnosticResult::statusName(r.getStatus()), AgingDiagnosticResult::statusName(S(status)));
    }

    void fromOrdinalWithoutOutputs()
    {
        const AgingDiagnosticResult r = AgingDiagnosticResult::fromOrdinal(nullptr, 0);
        QCOMPARE(r.getAge(), 15.f);
        QCOMPARE(r.getDelta(), 0.f);
        QCOMPARE(r.getStatus(), S::Under20Days);
    }

    void statusNames()
    {
        const QStringList expected = {"Under20Days",    "Under30Days",   "Over210Days",
                                      "HighConfidence", "LowConfidence", "NoConfidence"};
        QStringList names;
        for (int v = -3; v <= 2; ++v)
            names << AgingDiagnosticResult::statusName(S(v));
        QCOMPARE(names, expected);
        QVERIFY(AgingDiagnosticResult::statusName(S(3)).isEmpty());
    }

    void barBeforeAdmission()
    {
        AgingProgressModel model;
        model.processFrame(3, 30, false); // max(0.3, min(0.6, 1.2)) = 0.6
        QCOMPARE(model.getCurrent().progress, 0.8f * 0.6f);
        QCOMPARE(model.getCurrent().state, 0);
        model.processFrame(1, 0, false); // the bar never falls
        QCOMPARE(model.getCurrent().progress, 0.8f * 0.6f);
        model.processFrame(3, 30, true);
        QCOMPARE(model.getCurrent().progress, 0.8f);
        QCOMPARE(model.getCurrent().state, 1);
    }

    // Checkpoints in order; after each the state and whether the age shows.
    void checkpoints_data()
    {
        QTest::addColumn<QVector<float>>("ages");
        QTest::addColumn<QVector<int>>("statuses");
        QTest::addColumn<QVector<int>>("states");
        QTest::addColumn<float>("bar");

        const int low = int(S::LowConfidence);
        QTest::newRow("three low ages within 3 days")
            << QVector<float>{60, 62, 63} << QVector<int>{low, low, low} << QVector<int>{1, 1, 3} << 0.9f;
        QTest::newRow("within 3.5 days, then narrowed")
            << QVector<float>{60, 62, 63.5f, 62} << QVector<int>{low, low, low, low} << QVector<int>{1, 1, 1, 3}
            << 0.9f;
        QTest::newRow("no confidence shows at once")
            << QVector<float>{80} << QVector<int>{int(S::NoConfidence)} << QVector<int>{3} << 0.8f;
        QTest::newRow("high then low keeps the bar")
            << QVector<float>{90, 91} << QVector<int>{int(S::HighConfidence), low} << QVector<int>{2, 2} << 1.0f;
        QTest::newRow("under 20 days hides a shown age")
            << QVector<float>{80, 18} << QVector<int>{int(S::NoConfidence), int(S::Under20Days)} << QVector<int>{3, 1}
            << 0.8f;
    }

    void checkpoints()
    {
        QFETCH(QVector<float>, ages);
        QFETCH(QVector<int>, statuses);
        QFETCH(QVector<int>, states);
        QFETCH(float, bar);
        AgingProgressModel model;
        for (int i = 0; i < ages.size(); ++i) {
            model.processCheckpoint(ages[i], 5.f, S(statuses[i]));
            QCOMPARE(model.getCurrent().state, states[i]);
            QCOMPARE(model.getCurrent().age, ages[i]);
        }
        QCOMPARE(model.getCurrent().progress, bar);
        QVERIFY(!(model.getCurrent().status == S::Under20Days && model.getCurrent().showAge));
    }

    void ageText_data()
    {
        QTest::addColumn<float>("age");
        QTest::addColumn<float>("delta");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("showAge");
        QTest::addColumn<QString>("text");
        QTest::newRow("age line") << 85.4f << 12.6f << int(S::LowConfidence) << true
                                  << QString("Age:  85 %1 13").arg(QChar(0x00B1));
        QTest::newRow("hidden") << 85.4f << 12.6f << int(S::HighConfidence) << false << "Age:";
        QTest::newRow("beyond the full head") << 215.f << 0.f << int(S::Over210Days) << true << "Age: 215+";
        // A head with 50 outputs knows only that the foetus is older than 122 days.
        QTest::newRow("beyond a shorter head") << 122.f << 0.f << int(S::Over210Days) << true << "Age: 122+";
        QTest::newRow("under 30") << 25.f << 0.f << int(S::Under30Days) << true << "Age: < 30";
    }

    void ageText()
    {
        QFETCH(float, age);
        QFETCH(float, delta);
        QFETCH(int, status);
        QFETCH(bool, showAge);
        QFETCH(QString, text);
        AgingProgress progress;
        progress.age = age;
        progress.delta = delta;
        progress.status = S(status);
        progress.showAge = showAge;
        QCOMPARE(agingAgeText(progress), text);
    }

    void shortHeadEndToEnd()
    {
        // The decoded result of a 50-output head that is above one half
        // everywhere carries the age its overlay shows.
        const std::vector<float> p(50, 0.95f);
        const AgingDiagnosticResult r = AgingDiagnosticResult::fromOrdinal(p.data(), 50);
        AgingProgressModel model;
        model.processCheckpoint(r.getAge(), r.getDelta(), r.getStatus());
        QCOMPARE(agingAgeText(model.getCurrent()), QString("Age: 122+"));
    }
};

QTEST_GUILESS_MAIN(TestAgingDecode)
#include "tst_agingdecode.moc"
