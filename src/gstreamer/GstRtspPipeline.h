// The live image as H.264 over RTP to a changing set of UDP receivers:
// "rtsp-pipeline", the pipeline base's head completed by an RTP payloader
// and a multi-destination UDP sink. Lives in the RTSP server's pipeline
// thread; every slot runs there.
#pragma once

#include "gstreamer/BaseGstPipeline.h"

#include <QHostAddress>
#include <QString>
#include <QVariant>

typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

class GstRtspPipeline : public BaseGstPipeline {
    Q_OBJECT

public:
    static constexpr uint32_t c_DefaultBitrate = 4096;
    static constexpr int c_LowLatencyControlRate = 0x7F000001;

    GstRtspPipeline(MultiFrameBufferCtrl* mfb, QHostAddress bindAddress, quint16 bindPort, QObject* parent = nullptr);
    ~GstRtspPipeline() override;

    bool createPipeline();
    void destroyPipeline();
    bool extractSpsPps(QString& sps, QString& pps, QString& profileLevelId);

    bool isStarted() const { return m_started; }
    uint32_t bitrate() const { return m_bitrate; }

signals:
    void finished();

public slots:
    void startPipeline() override;
    void stopPipeline();
    void finish();
    void addRtspClient(QString address, quint16 port);
    void removeRtspClient(QString address, quint16 port);
    void gstMessageCallback(GstMessage* message);
    void setStreamBitrate(QVariant option);

private:
    void endPipeline(const char* nullStateLine);
    // Adds or removes ("add", "remove") a client of the UDP sink.
    void changeClient(const char* action, const QString& address, quint16 port);

    GstElement* m_udpSink = nullptr;
    QHostAddress m_bindAddress;
    quint16 m_bindPort = 0;
    uint32_t m_bitrate = c_DefaultBitrate;
    GstBus* m_bus = nullptr;
    bool m_started = false;
    // A stop sent the end of stream and the pipeline has not ended yet.
    bool m_endPending = false;
};
