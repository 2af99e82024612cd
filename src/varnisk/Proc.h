// The processing block (window 0x300000, 0xF004C bytes); made only when the
// beam former exists.
#pragma once

#include "varnisk/VarniskWindow.h"

#include <QObject>

class CtrlVarnisk;
class ProcProfile;
class QTextStream;

class Proc : public QObject {
    Q_OBJECT

public:
    static Proc* create(int fd, CtrlVarnisk* parent);
    ~Proc() override;

    bool isValid() const { return m_Valid; }
    // Dump side: a new profile view (owned by the caller) and the register group.
    ProcProfile* getProfileConfig(int id);
    void dump(QTextStream& stream, int indent, int step);

    static constexpr uint32_t c_WindowOffset = 0x300000;
    static constexpr size_t c_WindowLength = 0xF004C;

signals:
    void notifyIdleCaptureReady();

private:
    Proc(int fd, CtrlVarnisk* parent);

    VarniskWindow m_Window;
    bool m_Valid = false;
};
