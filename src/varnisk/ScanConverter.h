// The scan converter (window 0x400000, 0x1400 bytes); switched on when made.
#pragma once

#include "platform/MappedWindow.h"

#include <QObject>

class CtrlVarnisk;
class QTextStream;
class ScanConverterWinCfg;

class ScanConverter : public QObject {
    Q_OBJECT

public:
    static ScanConverter* create(int fd, CtrlVarnisk* parent);
    ~ScanConverter() override;

    bool isValid() const { return m_Valid; }
    // Dump side: a new window view (owned by the caller) and the register group.
    ScanConverterWinCfg* getWinConfig(int id);
    void dump(QTextStream& stream, int indent, int step);

    static constexpr int c_WindowsCount = 2;
    int getWindowsCount() const { return c_WindowsCount; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_Enabled; }

private:
    ScanConverter(int fd, CtrlVarnisk* parent);

    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
    bool m_Enabled = false;
};
