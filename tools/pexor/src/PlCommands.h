// pexor's read, write and modify commands.
#pragma once

#include "PexorOption.h"

#include <QList>

class PlRead : public PexorOption {
public:
    PlRead();
    bool parseArguments(const QStringList& args) override;
    void exec() override;

private:
    uint32_t m_addr = 0;
    int32_t m_cnt = 1;
};

class PlWrite : public PexorOption {
public:
    PlWrite();
    bool parseArguments(const QStringList& args) override;
    void exec() override;

private:
    uint32_t m_addr = 0;
    QList<uint32_t> m_values;
};

class QKeyEvent;

class PlModify : public PexorOption {
    Q_OBJECT

public:
    PlModify();
    bool parseArguments(const QStringList& args) override;
    void exec() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void handleKeyEvent(QKeyEvent* event);
    void modify(const bool& increment);
    void restore();
    void update();

signals:
    void stop();

public slots:
    void finished();

private:
    void printValueLine(int index, const QString& prefix = QString());

    QList<uint32_t> m_addrs;
    QList<volatile uint32_t*> m_ptrs;
    QList<uint32_t> m_values;
    uint32_t m_step = 1;
    uint32_t m_bits = 0xFFFFFFFF;
};
