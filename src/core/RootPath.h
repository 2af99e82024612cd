// Qt form of the root function: an absolute device path below QUELLMAR_ROOT.
#pragma once

#include "platform/Root.h"

#include <QFile>
#include <QString>

namespace Quellmar {

// File names in the local 8-bit encoding, as the file system sees them.
inline QString rootPath(const QString& absolutePath)
{
    return QFile::decodeName(quellmar::rootPath(QFile::encodeName(absolutePath).toStdString()).c_str());
}

inline QString rootPath(const char* absolutePath)
{
    return QFile::decodeName(quellmar::rootPath(absolutePath).c_str());
}

// The inverse, for what the operator reads: a path below the root as the
// device names it ("/run/media/sda1/..."); a path outside the root, and any
// path with the root "/", is returned as is.
inline QString devicePath(const QString& path)
{
    const QString root = QFile::decodeName(quellmar::rootDir().c_str());
    if (root.isEmpty() || !path.startsWith(root))
        return path;
    if (path.size() == root.size())
        return QStringLiteral("/");
    return path.at(root.size()) == QLatin1Char('/') ? path.mid(root.size()) : path;
}

// A text for the operator with every path below the root in it named as
// the device names it: the texts of boxes and toasts, which carry paths
// from the workers' errors as well as the callers' own.
inline QString deviceText(const QString& text)
{
    const QString root = QFile::decodeName(quellmar::rootDir().c_str());
    if (root.isEmpty() || !text.contains(root))
        return text;
    const auto inName = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
    };
    QString out;
    out.reserve(text.size());
    int from = 0;
    for (int at = text.indexOf(root); at >= 0; at = text.indexOf(root, at + 1)) {
        const int after = at + root.size();
        // Only the root as a whole folder name: "/tmp/r" is not the root of
        // "/tmp/rx/...", and "/tmp/r/..." inside a longer name is no path.
        const bool starts = at == 0 || !(inName(text.at(at - 1)) || text.at(at - 1) == QLatin1Char('/'));
        const bool ends = after == text.size() || !inName(text.at(after));
        if (!starts || !ends)
            continue;
        out += text.mid(from, at - from);
        if (after == text.size() || text.at(after) != QLatin1Char('/'))
            out += QLatin1Char('/');
        from = after;
        at = after - 1;
    }
    out += text.mid(from);
    return out;
}

} // namespace Quellmar
