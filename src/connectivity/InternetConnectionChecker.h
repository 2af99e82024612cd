// Whether the internet is reachable: one "ping" of a well-known host in a
// worker thread, the answer back on the owner's thread.
//
// Partial: one ping with a time-out; the retries and the host list come
// with the network-events subsystem.
#pragma once

#include <QObject>
#include <QString>

class QThread;

class InternetConnectionChecker : public QObject {
    Q_OBJECT

public:
    static const QString c_Host; // "8.8.8.8"

    explicit InternetConnectionChecker(QObject* parent = nullptr);
    ~InternetConnectionChecker() override;

    void start();
    bool isRunning() const { return m_thread != nullptr; }

signals:
    void done(bool connected);
    void isConnected();
    void notConnected();
    void finished();

private:
    void report(bool connected);

    QThread* m_thread = nullptr;
};
