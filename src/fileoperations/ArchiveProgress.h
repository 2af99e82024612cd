// The progress that 7z's "-bsp1" (and the backup script built on it)
// writes: a percentage and "%", then a file counter, a separator ("+" while
// archiving, "-" while extracting) and the path of the file in hand. 7z
// rewrites its line with backspaces and carriage returns, and one read may
// hold several reports or end inside one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ArchiveProgress {

struct Report {
    int percent = -1; // -1: no complete percentage in the buffer yet
    QString path; // null: the last report names no file (yet)
};

// Takes the last report out of buffer. A report begins the text or follows
// a line end; its percentage is at most 100. What may still be completed by
// the next read (a path without its end) stays in buffer; everything before
// it is consumed. At most 64 KiB are kept, with a percentage or without.
Report take(QString& buffer, QChar separator);

// The program's output as text, up to a NUL byte.
QString decoded(const QByteArray& bytes);
// Each line of what the program wrote to its error output, trimmed and
// logged as an error.
QStringList errorLines(const QByteArray& bytes);

} // namespace ArchiveProgress
