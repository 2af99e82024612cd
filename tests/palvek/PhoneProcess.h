// The test phone (phone.py, Debian's /usr/bin/python3) as a Qt object: it
// listens on loopback, inside the test's own network namespace, on the
// command and video ports; every line it reports is kept as a JSON object,
// and each order goes to it as one line.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QtTest>

#include <functional>

class PhoneProcess : public QObject {
    Q_OBJECT

public:
    PhoneProcess(quint16 commandPort, quint16 videoPort)
    {
        connect(&m_Process, &QProcess::readyReadStandardOutput, this, [this] {
            m_Pending += m_Process.readAllStandardOutput();
            int end;
            while ((end = m_Pending.indexOf('\n')) >= 0) {
                events << QJsonDocument::fromJson(m_Pending.left(end)).object();
                m_Pending.remove(0, end + 1);
            }
        });
        m_Process.setProcessChannelMode(QProcess::SeparateChannels);
        m_Process.start(QStringLiteral("/usr/bin/python3"),
                        {QString::fromLocal8Bit(qgetenv("QUELLMAR_TEST_SOURCE_DIR")) + "/palvek/phone.py",
                         QStringLiteral("127.0.0.1"), QString::number(commandPort), QString::number(videoPort)});
    }
    ~PhoneProcess() override
    {
        m_Process.closeWriteChannel();
        if (!m_Process.waitForFinished(5000))
            m_Process.kill();
        m_Process.waitForFinished(5000);
    }

    bool started() { return m_Process.waitForStarted(10000); }
    // Both ports listen.
    bool ready()
    {
        return waitFor([this] { return count("cmd", "listening") >= 1 && count("video", "listening") >= 1; });
    }

    void order(const QJsonObject& order)
    {
        m_Process.write(QJsonDocument(order).toJson(QJsonDocument::Compact) + '\n');
        m_Process.waitForBytesWritten(5000);
    }
    void send(const QString& channel, const QJsonObject& message) { order({{"ch", channel}, {"send", message}}); }
    void raw(const QString& channel, const QByteArray& bytes)
    {
        order({{"ch", channel}, {"raw", QString::fromLatin1(bytes.toHex())}});
    }
    void drop(const QString& channel) { order({{"ch", channel}, {"drop", true}}); }
    void listen(const QString& channel, bool on) { order({{"ch", channel}, {"listen", on}}); }
    // The phone stops (or goes back to) reading the channel.
    void pause(const QString& channel, bool on) { order({{"ch", channel}, {"pause", on}}); }
    // The bytes count times over, as far as the scanner takes them; the
    // phone gives up after 2 s without progress. Returns the bytes taken
    // and the bytes there were, or -1 when the phone did not report.
    QPair<qint64, qint64> flood(const QString& channel, const QByteArray& bytes, int count)
    {
        order({{"ch", channel}, {"flood", QString::fromLatin1(bytes.toHex())}, {"count", count}});
        QJsonObject report;
        waitFor(
            [&] {
                for (int i = 0; i < events.size(); ++i)
                    if (events.at(i).value("ch").toString() == channel && events.at(i).contains("flooded")) {
                        report = events.takeAt(i);
                        return true;
                    }
                return false;
            },
            120000);
        return {qint64(report.value("flooded").toDouble(-1)), qint64(report.value("of").toDouble(-1))};
    }

    // Waits up to timeoutMs for the condition, running the event loop.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }
    int count(const QString& channel, const QString& event) const
    {
        int n = 0;
        for (const QJsonObject& e : events)
            n += e.value("ch").toString() == channel && e.value("event").toString() == event ? 1 : 0;
        return n;
    }
    // The messages received on a channel, in order.
    QList<QJsonObject> messages(const QString& channel) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject& e : events)
            if (e.value("ch").toString() == channel && e.contains("msg"))
                list << e.value("msg").toObject();
        return list;
    }
    // When the phone received the n-th message (counting from 1) on the
    // channel, in seconds on its monotonic clock; -1 when it has not.
    double messageTime(const QString& channel, int n) const
    {
        for (const QJsonObject& e : events)
            if (e.value("ch").toString() == channel && e.contains("msg") && --n == 0)
                return e.value("t").toDouble(-1);
        return -1;
    }
    // Waits for the n-th message (counting from 1) on the channel.
    QJsonObject waitMessage(const QString& channel, int n, int timeoutMs = 15000)
    {
        waitFor([&] { return messages(channel).size() >= n; }, timeoutMs);
        const QList<QJsonObject> list = messages(channel);
        return list.size() >= n ? list.at(n - 1) : QJsonObject();
    }

    QList<QJsonObject> events;

private:
    QProcess m_Process;
    QByteArray m_Pending;
};
