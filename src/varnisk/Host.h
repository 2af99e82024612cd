// The IP's host block: interrupt words, probe and freeze inputs, device
// DNA, system-monitor temperature, Wi-Fi LED, the pulsers' high-voltage
// supply and the AES engine with its queue of decryption jobs.
#pragma once

#include "platform/MappedWindow.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class DecryptWorker;
class QTextStream;

class Host : public QObject {
    Q_OBJECT

public:
    enum class HvState { Off = 0, On = 1, SysCtrlOff = 2, SysCtrlOn = 3 };
    Q_ENUM(HvState)

    static Host* create(int fd, QObject* parent);
    ~Host() override;

    bool isValid() const { return m_Valid; }

    void enableIRQ(uint bits);
    void disableIRQ(uint bits);
    void clearIRQ(uint bits);
    uint getIRQ(bool clear);

    bool isProbeConnected() const;
    bool isFreezeButtonPushed() const;
    QString getDna() const;
    // The host register group (defined in SequencerHostDump.cpp).
    void dump(QTextStream& stream, int indent, int step) const;
    float getCTemperature() const;

    bool isHighVoltageEnabled() const;
    HvState getHighVoltageState() const;
    void setHighVoltageState(const HvState& state);

    // Runs one decryption on the engine in the calling thread. in: a
    // 16-byte initial block, then the ciphertext in 16-byte blocks.
    bool decrypt(const QByteArray& in, QByteArray& out);
    // Queues a job; jobs run one at a time, each on a "DecryptThread".
    DecryptWorker* createDecryptWorker(const QByteArray& data);
    // The same with a handler attached (direct, on the job's thread) before
    // the job can start, so that no result is missed.
    using DecryptHandler = std::function<void(DecryptWorker* worker, bool ok, const QByteArray& plain)>;
    DecryptWorker* createDecryptWorker(const QByteArray& data, DecryptHandler onFinished);
    void startNextWorker();

    // The register map is platform/pl/HostBlock.h.
    // The engine answers a block within a few bus cycles; 1000 reads of
    // AesCtrl without pause is far beyond that.
    static constexpr int c_AesReadyPolls = 1000;

public slots:
    void switchWifiLed(bool on);
    void switchWifiLedOn();
    void switchWifiLedOff();
    void blinkWifiLed(int period, uint16_t pattern);
    void setHighVoltageEnabled(bool enable);
    void setHighVoltageDisabled(bool disable);
    void enableHighVoltage();
    void disableHighVoltage();

private:
    Host(int fd, QObject* parent);

    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
    QList<DecryptWorker*> m_Queue; // GUI thread only
};
