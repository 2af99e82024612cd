// Work of the review browser that can outlast a frame (a walk of a season's
// recordings, the look-up of their sidecars), done on a thread of its own:
//
//     runOffGuiThread([&] { files = walk(folder); }, window, "Listing files",
//                     [&] { return QStringLiteral("%1 files").arg(found.load()); });
//
// It returns once the work is done. Meanwhile the GUI thread keeps drawing
// and takes its timers, but no key or touch: those wait in the queue until
// the work is done, so an action cannot start twice. A wait of more than a
// frame (33 ms) shows a progress dialog titled `title` over `window`, its
// message status() every 10 ms when a status is given. The work must touch
// nothing of the GUI thread's.
#pragma once

#include <QString>

#include <functional>

class QWidget;

void runOffGuiThread(const std::function<void()>& work, QWidget* window, const QString& title,
                     const std::function<QString()>& status = {});
