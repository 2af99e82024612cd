// GStreamer's initialisation begun beside the start: the start's own
// gst_init then finds it done, with the registry read and its elements to
// be made; a second start begins nothing, and a wait without a start
// returns at once.
#include "gstreamer/GStreamerAhead.h"

#include <QTest>

#include <gst/gst.h>

class TestGStreamerAhead : public QObject {
    Q_OBJECT

private slots:
    void initialisedBesideThenFoundDone();
};

void TestGStreamerAhead::initialisedBesideThenFoundDone()
{
    quellmar::GStreamerAhead idle;
    idle.wait();
    QVERIFY(!gst_is_initialized());

    quellmar::GStreamerAhead ahead;
    QVERIFY(ahead.start());
    QVERIFY(!ahead.start());
    ahead.wait();
    QVERIFY(gst_is_initialized());

    // The start's own call, with its command line, in its place.
    char name[] = "quellmar";
    char* args[] = {name, nullptr};
    char** argv = args;
    int argc = 1;
    QVERIFY(gst_init_check(&argc, &argv, nullptr));
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    QVERIFY2(sink, "the registry was not read");
    gst_object_unref(sink);
}

QTEST_GUILESS_MAIN(TestGStreamerAhead)
#include "tst_gstreamerahead.moc"
