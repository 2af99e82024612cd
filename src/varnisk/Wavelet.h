// The wavelet filter (window 0x600000, 0xF0008 bytes).
#pragma once

#include "platform/MappedWindow.h"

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

private:
    Wavelet(int fd, CtrlVarnisk* parent);

    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
};
