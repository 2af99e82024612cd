// Writes a text dump of the ultrasound IP's configuration, with the video
// output's and the compositor's registers after the IP's own sections, to a
// file named from the probe, the exam type, the date and the time: in
// "dunlithQYR/cfgDmp" on the USB stick when one is mounted, else in the
// temporary directory (quellmar::c_TempDir).
// The proposed path (a device path) may be edited before the dump; a toast
// tells whether the file was written.
#pragma once

#include "dialogs/BaseDialog.h"
#include "varnisk/DumpWrapper.h"

class BaseLineEdit;

// A block's own dump(stream, indent, step) as one entry of the dump.
template <typename IP>
class DumpIPWrapper : public DumpWrapperFor<IP> {
public:
    using DumpWrapperFor<IP>::DumpWrapperFor;
};

class CfgDumpDialog : public BaseDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "Config Dump";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;

    CfgDumpDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    CfgDumpDialog(const QString& title, QWidget* parent);
    explicit CfgDumpDialog(QWidget* parent);

    // "%1-%2-%3-%4" of probe, exam type, "yyyyMMdd" and "hh.mm.ss", every
    // character but ASCII letters and digits as "-", and ".cfgDmp".
    static QString dumpFileName(const QString& probe, const QString& exam, const QDateTime& when);
    BaseLineEdit* nameEdit() const { return m_NameEdit; }

public slots:
    void createDump();

private:
    BaseLineEdit* m_NameEdit = nullptr;
};
