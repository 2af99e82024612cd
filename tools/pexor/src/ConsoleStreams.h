// The two console streams of pexor: each statement makes one, writes and
// destroys it, so every statement is one line.
#pragma once

#include <QString>
#include <QTextStream>

class logOut : public QTextStream {
public:
    logOut();
    ~logOut() override;
};

// Red on standard error; the located form starts with "ERROR [file:line]: ".
class logErr : public QTextStream {
public:
    logErr();
    logErr(const char* file, int line);
    ~logErr() override;
};

#define LOG_ERR_AT logErr(__FILE__, __LINE__)
