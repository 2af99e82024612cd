// Key texts and display names of the shared enumerations.
#include "core/Quellmar.h"
#include "core/RootPath.h"

#include <QTest>

using namespace Quellmar;

class TestQuellmar : public QObject {
    Q_OBJECT

private slots:
    void keyTexts();
    // QTest runs camelCase() once for each row added here and pairs the two by the _data suffix,
    // so renaming one means renaming the other.
    void camelCase_data();
    void camelCase();
    void displayNames();
    void modelsForProgKey_data();
    void modelsForProgKey();
    void textsNameTheDevicesPaths_data();
    void textsNameTheDevicesPaths();
};

void TestQuellmar::keyTexts()
{
    // A value shared by two keys converts to the first of them.
    QCOMPARE(enumToString(Key_Up), QString("Key_DepthUp"));
    QCOMPARE(enumToString(Key_Down), QString("Key_DepthDown"));
    QCOMPARE(enumToString(Key_Save), QString("Key_Save"));
    QCOMPARE(enumToString(GraphicsType_AiProgressBar), QString("GraphicsType_AiProgressBar"));
    // Pins the number as well as the text: 0x10000 + 11 is 65547, so a shift in the enumerator's
    // value fails here even while its key text still matches.
    QCOMPARE(int(GraphicsType_AiProgressBar), 0x10000 + 11);
    QCOMPARE(enumToString(DeepPwrDn), QString("DeepPwrDn"));
    QCOMPARE(enumToString(KelbryModel::Aging), QString("Aging"));
    QCOMPARE(enumToString(InternalSysSetting), QString("InternalSysSetting"));
    // A value without an enumerator gives a null string; an empty but non-null one would fail
    // isNull().
    QVERIFY(enumToString(static_cast<SystemStateId>(77)).isNull());
    QVERIFY(enumToString(static_cast<KeyCodes>(12345)).isNull());
}

void TestQuellmar::camelCase_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("words") << "DeepPowerDownEnable"
                           << "Deep Power Down Enable";
    // A run of capitals stays together, and its last one starts the next word when a lower-case
    // letter follows: the S goes with "erver".
    QTest::newRow("acronym") << "HTTPServer"
                             << "HTTP Server";
    // The space falls after the digit, not before it: "2" stays with "Gain", and the capital
    // behind it starts a new word.
    QTest::newRow("digit") << "Gain2D"
                           << "Gain2 D";
    QTest::newRow("spaced lower case") << "already spaced text"
                                       << "already spaced text";
    QTest::newRow("lower") << "lowercase"
                           << "lowercase";
}

void TestQuellmar::camelCase()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(convertCamelCaseToSpaced(in), out);
}

void TestQuellmar::displayNames()
{
    QCOMPARE(getWorkflowDisplayName(WorkflowId::None), QString("None"));
    // The shown name can differ from the enumerator's, so the key text cannot stand in for it.
    QCOMPARE(getWorkflowDisplayName(WorkflowId::BeefWorkflow), QString("Dudav Workflow"));
    QCOMPARE(getWorkflowDisplayName(WorkflowId::Palvek), QString("Ferrowyn"));
    QVERIFY(getWorkflowDisplayName(static_cast<WorkflowId>(9)).isNull());
    const QStringList labels = getProgKeyFuncLabels();
    QCOMPARE(labels,
             (QStringList{"None", "Caliper", "Snapshot", "Tag", "Kelbry Preg", "Kelbry Aging", "Kelbry Toggle"}));
    QVERIFY(getProgKeyFuncDisplayName(static_cast<ProgKeyFunc>(40)).isNull());
}

void TestQuellmar::modelsForProgKey_data()
{
    // The enumerators travel as int, which QTest can store without a metatype declaration; the
    // test casts them back.
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("models");
    const int preg = int(KelbryModel::BinaryPregnancy);
    const int aging = int(KelbryModel::Aging);
    QTest::newRow("preg") << int(ProgKeyFunc::KelbryPreg) << 0 << QList<int>{preg};
    // A key for one model ignores the current one: with preg current, the list still holds aging
    // alone.
    QTest::newRow("aging") << int(ProgKeyFunc::KelbryAging) << preg << QList<int>{aging};
    // The toggle lists both models with the one to switch to first and the current one last. The
    // order counts, since QCOMPARE compares the lists element by element.
    QTest::newRow("toggle from preg") << int(ProgKeyFunc::KelbryToggle) << preg << QList<int>{aging, preg};
    QTest::newRow("toggle from none") << int(ProgKeyFunc::KelbryToggle) << 0 << QList<int>{preg, aging};
    QTest::newRow("toggle from aging") << int(ProgKeyFunc::KelbryToggle) << aging << QList<int>{preg, aging};
    QTest::newRow("caliper") << int(ProgKeyFunc::Caliper) << 0 << QList<int>{};
}

void TestQuellmar::modelsForProgKey()
{
    QFETCH(int, function);
    QFETCH(int, current);
    QFETCH(QList<int>, models);
    QList<int> got;
    for (KelbryModel m :
         getKelbryModelsForProgKey(static_cast<ProgKeyFunc>(function), static_cast<KelbryModel>(current)))
        got << int(m);
    QCOMPARE(got, models);
}

void TestQuellmar::textsNameTheDevicesPaths_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString r = "/tmp/run-1";
    QTest::newRow("a path below the root") << r << "Visit exported to:\n/tmp/run-1/run/media/sda1/beef-reports/v1"
                                           << "Visit exported to:\n/run/media/sda1/beef-reports/v1";
    QTest::newRow("two paths") << r << "Results exported to\n/tmp/run-1/a.json\n/tmp/run-1/a.pdf"
                               << "Results exported to\n/a.json\n/a.pdf";
    // The root on its own becomes "/", not an empty text, so the sentence still names a folder.
    QTest::newRow("the root itself") << r << "The destination /tmp/run-1 is gone"
                                     << "The destination / is gone";
    // A match has to end where a folder name ends: "/tmp/run-10" starts with the root's
    // characters, but a "0" follows instead of a slash or the path's end, so it stays whole.
    QTest::newRow("a folder the root's name begins") << r << "/tmp/run-10/x and /tmp/run-1x"
                                                     << "/tmp/run-10/x and /tmp/run-1x";
    // The root counts only at the start of a path; here "/data" stands before it.
    QTest::newRow("the root's name inside a longer path") << r << "/data/tmp/run-1/x"
                                                          << "/data/tmp/run-1/x";
    QTest::newRow("the unit's root") << ""
                                     << "/run/media/sda1/x"
                                     << "/run/media/sda1/x";
}

void TestQuellmar::textsNameTheDevicesPaths()
{
    QFETCH(QString, root);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // deviceText() and devicePath() are given only the text, so the root must be set before either
    // is called.
    quellmar::setRootDir(root.toStdString());
    QCOMPARE(Quellmar::deviceText(text), shown);
    // devicePath() is tried only on rows that are one bare path, such as "/data/tmp/run-1/x"; a
    // space or line break marks a sentence or a list.
    if (!text.contains(' ') && !text.contains('\n'))
        QCOMPARE(Quellmar::devicePath(text), shown);
    quellmar::resetRootDir();
}

QTEST_GUILESS_MAIN(TestQuellmar)
#include "tst_quellmar.moc"
