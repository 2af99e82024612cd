#include "ConsoleStreams.h"

#include <QFileInfo>

#include <cstdio>

logOut::logOut()
    : QTextStream(stdout, QIODevice::WriteOnly)
{
}

logOut::~logOut()
{
    *this << "\n";
    flush();
}

logErr::logErr()
    : QTextStream(stderr, QIODevice::WriteOnly)
{
    *this << "\x1B[31m";
}

logErr::logErr(const char* file, int line)
    : logErr()
{
    *this << "ERROR [" << QFileInfo(QString::fromUtf8(file)).fileName() << ":" << line << "]: ";
}

logErr::~logErr()
{
    *this << "\x1B[0m\x1B[0K\n";
    flush();
}
