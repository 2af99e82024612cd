// Whether the internet can be reached, without blocking the caller: each
// check runs the netlink watcher's ping (Netlink::isInternetConnected) on a
// worker in a thread of its own and reports through signals, in the order
// done, isConnected or notConnected, finished. One check at a time per
// object; a start while one runs is refused with a warning.
#pragma once

#include <QObject>

class InternetConnectionChecker : public QObject {
    Q_OBJECT

public:
    explicit InternetConnectionChecker(QObject* parent = nullptr);
    ~InternetConnectionChecker() override;

    bool isRunning() const { return m_Running; }

signals:
    void done(const bool& connected);
    void isConnected();
    void notConnected();
    void finished();

public slots:
    void start();
    // The blocking check the worker runs (up to about 11 s).
    void checkInternetConnection();

private:
    bool m_Running = false;
};
