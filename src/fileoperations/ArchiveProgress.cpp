#include "fileoperations/ArchiveProgress.h"

#include "core/Log.h"

#include <QRegularExpression>

namespace ArchiveProgress {

namespace {

constexpr int c_KeptChars = 65536;

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\b') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

Report take(QString& buffer, QChar separator)
{
    Report report;
    // A report begins the text or follows a line end: a "%" inside a file
    // name ("999%.json") is no percentage.
    static const QRegularExpression percent(QStringLiteral("(?:^|[\\x{8}\\r\\n])[ \\t]*(\\d{1,3})%"));
    int start = -1;
    int end = -1;
    for (auto it = percent.globalMatch(buffer); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        start = match.capturedStart();
        end = match.capturedEnd();
        report.percent = qMin(match.captured(1).toInt(), 100);
    }
    if (start < 0) {
        if (buffer.size() > c_KeptChars)
            buffer = buffer.right(c_KeptChars);
        return report;
    }
    int stop = end;
    while (stop < buffer.size() && !isLineEnd(buffer.at(stop)))
        ++stop;
    if (stop == buffer.size()) {
        // The file part may still be on its way: the report stays for the
        // next read, which ends it; one that never ends is not kept whole.
        buffer = buffer.mid(start);
        if (buffer.size() > c_KeptChars)
            buffer = buffer.right(c_KeptChars);
        return report;
    }
    const QString rest = buffer.mid(end, stop - end);
    buffer = buffer.mid(stop);
    const int at = rest.indexOf(separator);
    if (at >= 0) {
        const QString path = rest.mid(at + 1).trimmed();
        if (!path.isEmpty())
            report.path = path;
    }
    return report;
}

QString decoded(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

QStringList errorLines(const QByteArray& bytes)
{
    QStringList lines;
    for (const QString& piece : decoded(bytes).split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        LOGE << line;
        lines << line;
    }
    return lines;
}

} // namespace ArchiveProgress
