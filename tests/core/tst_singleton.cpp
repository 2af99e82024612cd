/*
 * Checks the lifetime of a quellmar::Singleton through a small service whose constructor and
 * destructor add to shared counters. Instance() builds the process's own object on demand, while
 * setInstance() puts a caller's object in its place. The tests share one process, so init() drops
 * the instance and zeroes the counters before each test.
 */
#include "core/Singleton.h"

#include <QCoreApplication>
#include <QTest>

namespace {

struct Counts {
    int built = 0;
    int destroyed = 0;
    bool instanceSeenInSecondPhase = false;
};
Counts g_Counts;

class Service : public quellmar::Singleton<Service> {
public:
    Service() { ++g_Counts.built; }
    ~Service() { ++g_Counts.destroyed; }

private:
    friend class quellmar::Singleton<Service>;
    static Service* createInstance() { return new Service; }
    // Instance() returns this object only if the base has stored it before the second phase
    // starts.
    void finishInstance() { g_Counts.instanceSeenInSecondPhase = Service::Instance() == this; }
};

} // namespace

class TestSingleton : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Comes before the counters are cleared, so a destructor run by this call is not counted
        // in the next test.
        Service::setInstance(nullptr);
        g_Counts = {};
    }

    void buildsOnceAndFinishesWithItselfReachable()
    {
        Service* first = Service::Instance();
        QCOMPARE(Service::Instance(), first);
        QCOMPARE(g_Counts.built, 1);
        QVERIFY(g_Counts.instanceSeenInSecondPhase);
    }

    void aSetObjectReplacesAndDestroysTheOwnOne()
    {
        Service::Instance();
        Service fake;
        Service::setInstance(&fake);
        QCOMPARE(Service::Instance(), &fake);
        QCOMPARE(g_Counts.destroyed, 1); // the process's own, not the fake

        Service::setInstance(nullptr);
        Service* fresh = Service::Instance();
        QVERIFY(fresh != &fake);
        QCOMPARE(g_Counts.built, 3); // own, fake, fresh own
    }

    void anObjectDestroyedByItsOwnerIsForgotten()
    {
        {
            Service fake;
            Service::setInstance(&fake);
        }
        // Not the destroyed one: a new process object.
        Service* own = Service::Instance();
        QCOMPARE(g_Counts.built, 2);
        delete own; // a hand delete of the own one is forgotten too
        QVERIFY(Service::Instance() != nullptr);
        QCOMPARE(g_Counts.built, 3);
    }

    void theOwnObjectGoesWithTheApplication()
    {
        // QCoreApplication keeps a reference to argc, so argc and argv are declared outside the
        // block and outlive it.
        int argc = 1;
        char name[] = "tst_singleton";
        char* argv[] = {name, nullptr};
        {
            QCoreApplication app(argc, argv);
            Service::Instance();
            QCOMPARE(g_Counts.destroyed, 0);
        }
        QCOMPARE(g_Counts.destroyed, 1);
    }
};

// No application is made here, because the last test creates and destroys its own.
QTEST_APPLESS_MAIN(TestSingleton)
#include "tst_singleton.moc"
