// Golden files: expected text checked in under tests/<folder>/golden/, read
// and compared in full as UTF-8 bytes, the first differing line named.
// QUELLMAR_UPDATE_GOLDEN=1 rewrites them (for a deliberate format change;
// inspect the diff before keeping it).
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

namespace GoldenFile {

// tests/<folder>/golden/<name> in the source tree.
inline QString path(const QString& folder, const QString& name)
{
    return qEnvironmentVariable("QUELLMAR_TEST_SOURCE_DIR") + QLatin1Char('/') + folder + QStringLiteral("/golden/") +
        name;
}

inline void compare(const QString& folder, const QString& name, const QString& actualText)
{
    const QByteArray actual = actualText.toUtf8();
    QFile file(path(folder, name));
    if (qEnvironmentVariableIntValue("QUELLMAR_UPDATE_GOLDEN") == 1) {
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.fileName()));
        QCOMPARE(file.write(actual), qint64(actual.size()));
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("missing golden file ") + file.fileName()));
    const QByteArray expected = file.readAll();
    if (actual == expected)
        return;
    // Name the first differing line so a failure is readable.
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (int i = 0; i < qMax(a.size(), e.size()); ++i) {
        const QByteArray al = i < a.size() ? a.at(i) : QByteArray("<end>");
        const QByteArray el = i < e.size() ? e.at(i) : QByteArray("<end>");
        if (al != el) {
            const QString message = QStringLiteral("%1 line %2:\n  actual:   '%3'\n  expected: '%4'")
                                        .arg(name)
                                        .arg(i + 1)
                                        .arg(QString::fromUtf8(al), QString::fromUtf8(el));
            QFAIL(qPrintable(message));
        }
    }
    QFAIL(qPrintable(name + QStringLiteral(" differs")));
}

} // namespace GoldenFile
