// Reads single keys from the terminal on its own thread and posts them as
// key events to the receiver. While it exists the terminal gives bytes at
// once and without echo; its destruction, and a SIGINT or SIGTERM in the
// meantime, put the terminal back as it was.
#pragma once

#include <QObject>

#include <termios.h>

class ConsoleReader : public QObject {
    Q_OBJECT

public:
    explicit ConsoleReader(QObject* receiver);
    ~ConsoleReader() override;

    void start();
    static bool inputIsTerminal();
    // The key and modifiers a byte of input stands for.
    static void byteToKey(unsigned char byte, int& key, Qt::KeyboardModifiers& modifiers);

public slots:
    void stop();
    void run();

signals:
    void finished();

private:
    QObject* m_receiver;
    struct termios m_savedAttr { };
    struct termios m_rawAttr { };
    bool m_haveAttr = false;
};
