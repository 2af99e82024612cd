// The detector's five class scores for one frame, with the frame attached
// once the model manager publishes it. The one value type that carries
// detector scores anywhere in the system.
#pragma once

#include "coral/FrameMapping.h"
#include "coral/Inference.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

#include <cstdint>

class CoralDetectorResult {
    Q_GADGET

public:
    enum DetectorIndex { INVALID = -1, BACKGROUND = 0, PREGNANT = 1, HORN = 2, OVARY = 3, FLUID = 4 };
    Q_ENUM(DetectorIndex)

    CoralDetectorResult(const QList<float>& scores = QList<float>(), const uint8_t* frame = nullptr, int frameSize = 0,
                        const QList<unsigned char>& raw = QList<unsigned char>());
    // From a uint8 output tensor (info and bytes); an absent tensor gives an
    // invalid result.
    CoralDetectorResult(const coral::TensorInfo* tensor, const uint8_t* data);

    bool isValid() const { return m_Valid; }
    float getBackground() const { return get(BACKGROUND); }
    float getPregnant() const { return get(PREGNANT); }
    float getHorn() const { return get(HORN); }
    float getOvary() const { return get(OVARY); }
    float getFluid() const { return get(FLUID); }
    float get(const DetectorIndex& index) const;
    DetectorIndex getMaxIndex() const;
    float getMaxValue() const;
    uint8_t getPregnantByte() const;
    const QList<float>& getScores() const { return m_Scores; }
    const QList<unsigned char>& getRaw() const { return m_Raw; }

    void setFrame(const QSharedPointer<FrameMapping>& mapping, const uint8_t* frame, int size);
    const uint8_t* getFrameBuffer() const { return m_Frame; }
    int getFrameSize() const { return m_FrameSize; }
    QSharedPointer<FrameMapping> getFrameMapping() const { return m_Mapping; }

    void prettyPrint() const;

private:
    bool m_Valid = false;
    QList<float> m_Scores;
    QList<unsigned char> m_Raw;
    QSharedPointer<FrameMapping> m_Mapping;
    const uint8_t* m_Frame = nullptr;
    int m_FrameSize = 0;
};

Q_DECLARE_METATYPE(CoralDetectorResult)
