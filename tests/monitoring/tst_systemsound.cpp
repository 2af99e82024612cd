// The beep patterns: the argument lists the tone lists become, and which
// patterns play with the system sounds switched off.
#include "TestRoot.h"

#include "monitoring/SystemSound.h"

#include <QSignalSpy>
#include <QTest>

// Checks beep patterns at three levels: the words a tone list turns into, the words of three fixed
// patterns, and the patterns announced through the played signal while sounds are off. A last test
// drives the alert through an input event file below a test root. The pattern tests compare whole
// lists, so order counts as much as content.
class TestSystemSound : public QObject {
    Q_OBJECT

private slots:
    void argumentLists_data()
    {
        QTest::addColumn<QList<QList<int>>>("elements"); // {frequency, length} or {delay}
        QTest::addColumn<QStringList>("words");
        QTest::newRow("deep power-down entry")
            << QList<QList<int>>{{600, 250}, {400, 200}, {600, 250}}
            << QStringList{"-f", "600", "-l", "250", "-n", "-f", "400", "-l", "200", "-n", "-f", "600", "-l", "250"};
        // A delay becomes "-D" on the tone before it; with no tone yet, the 300 leaves no words.
        QTest::newRow("leading pause") << QList<QList<int>>{{300}, {800, 100}} << QStringList{"-f", "800", "-l", "100"};
        QTest::newRow("pause after a tone")
            << QList<QList<int>>{{800, 100}, {300}} << QStringList{"-f", "800", "-l", "100", "-D", "300"};
        // A zero frequency or a zero length is enough to drop the tone, "-f" and "-l" included.
        QTest::newRow("silent tones") << QList<QList<int>>{{0, 100}, {800, 0}} << QStringList{};
        QTest::newRow("empty") << QList<QList<int>>{} << QStringList{};
    }
    void argumentLists()
    {
        QFETCH(QList<QList<int>>, elements);
        QFETCH(QStringList, words);
        SystemSound::BeepArgList list;
        for (const QList<int>& element : elements) {
            // Two numbers make a tone, otherwise the first is taken as a delay, so a row's inner
            // lists must not be empty.
            if (element.size() == 2)
                list.addTone(element[0], element[1]);
            else
                list.addDelay(element[0]);
        }
        QCOMPARE(list.toStringList(), words);
    }

    void fixedPatterns()
    {
        QCOMPARE(SystemSound::arguments(SystemSound::BatLow),
                 (QStringList{"-f",  "1000", "-l",  "200", "-n", "-f",   "800", "-l", "200", "-n", "-f",
                              "600", "-l",   "400", "-n",  "-f", "1000", "-r",  "2",  "-d",  "500"}));
        QCOMPARE(SystemSound::arguments(SystemSound::KeyboardLocked),
                 (QStringList{"-f", "800", "-l", "100", "-n", "-f", "600", "-l", "100"}));
        QCOMPARE(
            SystemSound::arguments(SystemSound::SystemShutdown),
            (QStringList{"-f", "1000", "-l", "300", "-n", "-f", "800", "-l", "300", "-n", "-f", "600", "-l", "300"}));
    }

    void switchedOffOnlyForcedPatternsPlay()
    {
        TestRoot root; // no beep program below it: every pattern is lost silently
        QVERIFY(root.isValid());
        // Registered before the spy is made, so that it can record the enum argument as a
        // QVariant.
        qRegisterMetaType<SystemSound::Pattern>();
        QSignalSpy played(SystemSound::Instance(), &SystemSound::played);
        SystemSound::Instance()->setEnabled(0);
        SystemSound::beepWarning();
        SystemSound::keyboardLocked(false);
        SystemSound::beepBatLow();
        SystemSound::beepSystemShutdown(true);
        // The instance is shared, so the switch goes back on; the success beep then shows that
        // unforced patterns play again.
        SystemSound::Instance()->setEnabled(1);
        SystemSound::beepSuccess();
        QList<SystemSound::Pattern> patterns;
        for (const QList<QVariant>& arguments : played)
            patterns << arguments.at(0).value<SystemSound::Pattern>();
        QCOMPARE(patterns,
                 (QList<SystemSound::Pattern>{SystemSound::BatLow, SystemSound::SystemShutdown, SystemSound::Success}));
    }

    void alertWithoutSounder()
    {
        TestRoot root;
        QVERIFY(root.isValid());
        // With no event device below the root the alert returns -1; the empty file written next is
        // enough to make it 0.
        QCOMPARE(SystemSound::alert(440, 0), -1);
        root.writeFile(QStringLiteral("/dev/input/event3"), QByteArray());
        QCOMPARE(SystemSound::alert(440, 0), 0);
        // Tone and silence, one 24-byte event record each.
        const QByteArray written = root.readFile(QStringLiteral("/dev/input/event3"));
        // 24 bytes is a 64-bit input_event: 16 of time, 2 type, 2 code, 4 value.
        QCOMPARE(written.size(), 48);
    }
};

QTEST_GUILESS_MAIN(TestSystemSound)
#include "tst_systemsound.moc"
