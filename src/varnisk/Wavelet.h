// The wavelet filter (window 0x600000, 0xF0008 bytes).
#pragma once

#include "varnisk/VarniskWindow.h"

#include <QObject>

class CtrlVarnisk;
class QTextStream;

class Wavelet : public QObject {
    Q_OBJECT

public:
    static Wavelet* create(int fd, CtrlVarnisk* parent);
    ~Wavelet() override;

    bool isValid() const { return m_Valid; }
    void dump(QTextStream& stream, int indent, int step);

    static constexpr uint32_t c_WindowOffset = 0x600000;
    static constexpr size_t c_WindowLength = 0xF0008;

private:
    Wavelet(int fd, CtrlVarnisk* parent);

    VarniskWindow m_Window;
    bool m_Valid = false;
};
