// The beam-former block of the programmable logic (window 0x100000,
// 0xF0018 bytes): the receive clock PLL, views of its 32 profile records
// and its register dump. Everything else in the block is programmed by the
// probe scripts through the generic register access.
#pragma once

#include "platform/MappedWindow.h"
#include "platform/pl/BeamFormerBlock.h"

#include <QObject>

class BeFoProfile;
class QTextStream;

class BeFo : public QObject {
    Q_OBJECT

public:
    enum PllStatus { PowerDown = 0, NotLocked = 1, RunAuto = 2, Run160MHz = 3, Run320MHz = 4 };
    Q_ENUM(PllStatus)

    static constexpr int c_ProfileCount = quellmar::pl::befo::c_ProfileCount;
    // Bound of a lock wait asked for without a time-out (0 or below): a PLL
    // that never locks must not hang the GUI thread.
    static constexpr int c_UnboundedLockLimitMs = 5000;

    // The register map is platform/pl/BeamFormerBlock.h.

    static BeFo* create(int fd, QObject* parent);
    ~BeFo() override;

    bool isValid() const { return m_Valid; }
    int getProfileCount() const { return c_ProfileCount; }

    bool checkPllFlag(const unsigned& mask) const;
    PllStatus getRxClockStatus() const;
    // The status a RxClkCtrl value stands for.
    static PllStatus decodeRxClock(uint32_t value);
    bool enableRxClock(const int& timeoutMs);
    void disableRxClock();

    // A new view of profile record id (0..31) that the caller deletes;
    // null for any other id.
    BeFoProfile* getProfileConfig(int id);

    void dump(QTextStream& stream, int indent, int step);

    const quellmar::MappedWindow& window() const { return m_Window; }

private:
    BeFo(int fd, QObject* parent);

    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
};
