// A test program with one passing function and one whose peer is missing:
// check-missing-peer.cmake runs it without and with CI.
#include "MissingPeer.h"

#include <QCoreApplication>
#include <QObject>

class MissingPeerProbe : public QObject {
    Q_OBJECT

private slots:
    void runsWithoutPeer() { QVERIFY(true); }
    void needsAbsentPeer() { QUELLMAR_REQUIRE_PEER(false, "the probe's peer is never there"); }
};

QUELLMAR_PEER_TEST_GUILESS_MAIN(MissingPeerProbe)

#include "missingpeer_probe.moc"
