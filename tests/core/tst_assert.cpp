/*
 * Shows that both forms of the checks pass silently when they hold and differ when they fail: the
 * release form logs an error and returns, the debug form aborts. Calls that may abort run in a
 * forked child, and the parent reads the outcome from the wait status.
 */
#include "AssertForms.h"
#include "LogCapture.h"

#include <QTest>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

class TestAssert : public QObject {
    Q_OBJECT

private:
    // Runs `body` in a child process; its wait status.
    static int statusOfChild(const std::function<void()>& body)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            body();
            // _exit skips the exit handlers and stream buffers inherited from the parent, which
            // exit would run and flush a second time.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

private slots:
    void holdingChecksLogNothingInEitherForm()
    {
        LogCapture log;
        QVERIFY(assertforms::releaseCheck(2));
        QVERIFY(assertforms::debugCheck(2));
        QCOMPARE(log.count(), 0);
    }

    void releaseFormLogsAnErrorAndLetsTheCallerFallBack()
    {
        LogCapture log;
        QVERIFY(!assertforms::releaseCheck(3));
        assertforms::releaseUnreachable();
        QCOMPARE(log.messagesAt(qlog::error),
                 QStringList({"Check failed: value == 2", "Check failed: a state outside its enumeration"}));
        const std::vector<qlog::Record> records = log.records();
        // The record must name the place of the check, not a shared helper.
        QCOMPARE(records.front().func, std::string("assertforms::releaseCheck"));
        QVERIFY(QByteArray(records.front().file).endsWith("AssertRelease.cpp"));
    }

    void debugFormAbortsWhereTheFaultIs()
    {
        for (const auto& body : {std::function<void()>([] { assertforms::debugCheck(3); }),
                                 std::function<void()>([] { assertforms::debugUnreachable(); })}) {
            const int status = statusOfChild(body);
            QVERIFY(WIFSIGNALED(status));
            QCOMPARE(WTERMSIG(status), SIGABRT);
        }
        // A holding check lets the child reach _exit(0), so the whole status is 0.
        QCOMPARE(statusOfChild([] { assertforms::debugCheck(2); }), 0);
    }
};

QTEST_GUILESS_MAIN(TestAssert)
#include "tst_assert.moc"
