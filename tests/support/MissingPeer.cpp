/*
 * Keeps one program-wide flag that a missing peer sets and the exit code depends on.
 */
#include "MissingPeer.h"

#include <QtGlobal>

#include <cstdio>

namespace quellmar::test {

namespace {
bool g_PeerMissing = false;
}

bool missingPeerFails()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

void noteMissingPeer(const QString& why)
{
    g_PeerMissing = true;
    std::fprintf(stderr, "MISSING PEER: %s\n", qPrintable(why));
}

int peerTestResult(int qExecResult)
{
    // qExec's failure count wins: 3 stays 3 with the flag set.
    if (qExecResult == 0 && g_PeerMissing)
        return c_MissingPeerExitCode;
    return qExecResult;
}

} // namespace quellmar::test
