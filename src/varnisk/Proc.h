// The processing block (window 0x300000, 0xF004C bytes); made only when the
// beam former exists.
#pragma once

#include "platform/MappedWindow.h"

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

signals:
    void notifyIdleCaptureReady();

private:
    Proc(int fd, CtrlVarnisk* parent);

    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
};
