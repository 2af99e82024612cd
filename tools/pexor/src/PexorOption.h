// The base of pexor's three commands: device selection, mapping of the
// device's register window, range checks, number parsing and formatting.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QIODevice>
#include <QObject>
#include <QStringList>

#include "platform/MappedWindow.h"

#include <cstdint>

class PexorOption : public QObject {
    Q_OBJECT

public:
    enum IpDevice { Varnisk = 0, Video = 1, Yselt = 2, Invalid = 3 };
    Q_ENUM(IpDevice)

    PexorOption(const QString& shortName, const QString& longName, const QString& description);
    ~PexorOption() override;

    QCommandLineOption getCommandLineOption() const { return m_option; }
    QString getOptionName() const { return m_optionName; }
    void setHelpText(const QString& text) { m_helpText = text; }
    void addArg(const QString& name, const QString& description);
    QStringList getArgNames() const { return m_argNames; }
    QStringList getArgDescriptions() const { return m_argDescriptions; }
    bool isSet(const QCommandLineParser& parser) const;
    void setDevice(const IpDevice& device) { m_device = device; }

    // Opens the device node and maps its whole register window.
    bool mapIpMem(QIODevice::OpenMode mode);
    // The mapped address of count words from byte address addr (the word
    // containing addr), or null when a byte lies beyond the window.
    volatile uint32_t* getIpPointer(uint64_t addr, uint64_t count);

    // Decimal, or hexadecimal after a lower-case "0x".
    static bool toUint32(const QString& text, uint32_t& value);
    static bool toUint32(const QString& text, int32_t& value);
    static QString toHex(uint32_t value, int width);
    QString convAddrToHex(uint32_t base, uint32_t index) const;

    virtual QString getHelpText() const { return m_helpText; }
    virtual bool parseArguments(const QStringList& args) = 0;

public slots:
    virtual void exec() = 0;

signals:
    void done(const int& exitCode);

private:
    QCommandLineOption m_option;
    QString m_optionName;
    QString m_helpText;
    QStringList m_argNames;
    QStringList m_argDescriptions;
    IpDevice m_device = Invalid;
    quellmar::MappedWindow m_ipMem;
    int m_fd = -1;
};

void showHelp(const QString& helpText, const QList<PexorOption*>& options, const int& exitCode);
