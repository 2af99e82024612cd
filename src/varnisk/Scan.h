// The IP's scan sequencer: the requested and reported acquisition state.
#pragma once

#include "platform/MappedWindow.h"

#include <QList>
#include <QObject>

class QTextStream;
class ScanProfile;

class Scan : public QObject {
    Q_OBJECT

public:
    enum ACQState { OFF = 0, FREEZE = 2, UPDATE = 3, RUN = 4, SINGLE_DONE = 7 };
    Q_ENUM(ACQState)

    static Scan* create(int fd, QObject* parent);
    ~Scan() override;

    bool isValid() const { return m_Valid; }
    int getProfileCount() const { return 32; }

    ACQState getAcqState() const;
    // Requests state; with a time-out other than 0 waits up to that many
    // milliseconds for the sequencer to report it. A negative time-out or
    // one above c_MaxStateWaitMs waits c_MaxStateWaitMs.
    bool setAcqState(const ACQState& state, const int& timeoutMs);

    // Dump side (defined in SequencerHostDump.cpp): a new profile view owned
    // by the caller (null outside 0..31), the register group, and the
    // decoded micro-code collecting the profiles the program uses.
    ScanProfile* getProfileConfig(int id);
    void dump(QTextStream& stream, int indent, int step);
    void dumpMico(QTextStream& stream, int indent, int step, QList<unsigned char>* usedProfiles);

    // The register map is platform/pl/ScanBlock.h.
    // The wait busy-polls the GUI thread; probe control asks for 500 ms.
    // A sequencer that has not switched within 5 s is not going to.
    static constexpr int c_MaxStateWaitMs = 5000;

public slots:
    void setAcqState(ACQState state);

private:
    Scan(int fd, QObject* parent);

    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
};
