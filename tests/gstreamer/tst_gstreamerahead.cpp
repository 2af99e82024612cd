// GStreamer's initialisation begun beside the start: a first user made
// while it runs (the encoder's look-up of a pipeline's construction) waits
// for it in its own gst_init and finds the registry read, and a later
// gst_init finds it done; a second start begins nothing, and a wait
// without a start returns at once.
#include "gstreamer/GStreamerAhead.h"
#include "gstreamer/H264EncoderStandIn.h"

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
    // The start does not wait for the thread: its first pipeline may be
    // made while the registry is still read, and the encoder's look-up
    // then waits for it in its own gst_init.
    QVERIFY(quellmar::ensureH264Encoder());
    QVERIFY(gst_is_initialized());
    GstElement* encoder = gst_element_factory_make("omxh264enc", nullptr);
    QVERIFY2(encoder, "no encoder: the look-up ran before the registry was read");
    gst_object_unref(encoder);
    ahead.wait();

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
