// A test whose peer is missing (a program, a server or a namespace it
// needs) has not passed. QUELLMAR_REQUIRE_PEER skips the function with the
// reason and the test program ends with c_MissingPeerExitCode, which every
// test registered by quellmar_add_qtest declares as its SKIP_RETURN_CODE, so
// ctest reports it Skipped. Under CI (CI=true) a missing peer fails the
// function instead: CI installs every peer.
//
//   QUELLMAR_REQUIRE_PEER(ObjectStorePeer::installed(), "s3rver is not installed");
//   ...
//   QUELLMAR_PEER_TEST_MAIN(TestObjectStore)   // in place of QTEST_MAIN
//
// A program that skipped for a peer and failed elsewhere still fails.
#pragma once

#include <QString>
#include <QTest>

namespace quellmar::test {

constexpr int c_MissingPeerExitCode = 77;

// True under CI, where a missing peer is a failure.
bool missingPeerFails();
// Logs the reason and remembers that the program did not run whole.
void noteMissingPeer(const QString& why);
// The test program's exit code: qExec's result, or c_MissingPeerExitCode
// when everything that ran passed but a peer was missing.
int peerTestResult(int qExecResult);

} // namespace quellmar::test

#define QUELLMAR_REQUIRE_PEER(present, why)                                                                            \
    do {                                                                                                               \
        if (!(present)) {                                                                                              \
            const QString quellmarPeerWhy_ = (why);                                                                    \
            if (quellmar::test::missingPeerFails())                                                                    \
                QFAIL(qPrintable(QStringLiteral("missing peer under CI: ") + quellmarPeerWhy_));                       \
            quellmar::test::noteMissingPeer(quellmarPeerWhy_);                                                         \
            QSKIP(qPrintable(quellmarPeerWhy_));                                                                       \
        }                                                                                                              \
    } while (false)

#define QUELLMAR_PEER_TEST_MAIN_WITH(Application, TestObject)                                                          \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        Application app(argc, argv);                                                                                   \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return quellmar::test::peerTestResult(QTest::qExec(&tc, argc, argv));                                          \
    }

// In place of QTEST_MAIN (a QApplication) and QTEST_GUILESS_MAIN.
#define QUELLMAR_PEER_TEST_MAIN(TestObject) QUELLMAR_PEER_TEST_MAIN_WITH(QApplication, TestObject)
#define QUELLMAR_PEER_TEST_GUILESS_MAIN(TestObject) QUELLMAR_PEER_TEST_MAIN_WITH(QCoreApplication, TestObject)
