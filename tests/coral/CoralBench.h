// A simulated board for the AI: a temporary root with the test models
// where the scanner keeps its models, the accelerator behind its sysfs
// files, and the compositor's rings with a way to paint the detector's
// five stripes into the next frame.
#pragma once

#include "TestRoot.h"

#include "coral/AiFrameRings.h"
#include "simboard/SimBoard.h"
#include "simboard/SimFrameRings.h"
#include "simboard/SimZerad.h"

#include <QDir>
#include <QFile>
#include <QVector>

class SimRings : public AiFrameRings {
public:
    explicit SimRings(const quellmar::sim::SimFrameRings& rings)
        : m_Rings(rings)
    {
    }
    int getCineLoopBufferSize() const override { return int(m_Rings.sconvSize()); }
    int getCineLoopBufferId() const override { return m_Rings.sconvIndex(); }
    int getCineLoopBufferCount() const override { return m_Rings.sconvCount(); }
    int getNV12BufferSize() const override { return int(m_Rings.nv12Size()); }
    int getNV12BufferID() const override { return m_Rings.nv12Index(); }
    int getNV12BufferCount() const override { return m_Rings.nv12Count(); }

private:
    const quellmar::sim::SimFrameRings& m_Rings;
};

class CoralBench {
public:
    explicit CoralBench(bool withModels = true)
        : rings(m_FrameRings)
    {
        if (withModels) {
            const QString target = root.file("/usr/share/quellmar/resources/tflite");
            QDir().mkpath(target);
            const QDir models(QStringLiteral(QUELLMAR_CORAL_MODEL_DIR));
            for (const QString& name : models.entryList({"qvm_*.tflite"}, QDir::Files))
                TestRoot::copyFile(models.filePath(name), target + '/' + name);
        }
        quellmar::sim::SimZerad::Timing fast;
        fast.appearMs = 60;
        fast.firmwareMs = 20;
        fast.leaveMs = 20;
        zerad.setTiming(fast);
        zerad.addTo(board);
        m_FrameRings.addTo(board);
        board.prepareRoot();
        board.install();
    }
    ~CoralBench() { board.uninstall(); }

    // One frame whose detector view has the five stripe values (background,
    // pregnant, horn, ovary, fluid, 0 to 255): the view is the centred crop
    // 768 wide from column 128, halved, so view column j is column 128 + 2j.
    void pushStripes(const QVector<int>& values)
    {
        QByteArray frame(int(quellmar::sim::SimFrameRings::c_SconvFrame), '\0');
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 760; ++x)
                frame[y * 1024 + 128 + x] = char(values[x / 152]);
        m_FrameRings.pushFrame(reinterpret_cast<const uint8_t*>(frame.constData()));
    }

    TestRoot root;
    quellmar::sim::SimBoard board;
    quellmar::sim::SimZerad zerad;

private:
    quellmar::sim::SimFrameRings m_FrameRings;

public:
    SimRings rings;
};
