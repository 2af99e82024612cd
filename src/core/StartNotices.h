// What the start found and set right without the operator's word, for one
// box once the window is up: an interrupted restore rolled back, a damaged
// file kept aside and its settings reset. Filled by the stores as they
// open (any thread), taken once by the shell.
#pragma once

#include <QString>
#include <QStringList>

namespace StartNotices {

// One sentence for the operator; an empty text is ignored.
void add(const QString& sentence);
// The sentences since the last take, in order; the list is empty after.
QStringList take();

} // namespace StartNotices
