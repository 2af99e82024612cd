// Whether a path reaches its file through a link. A stick (or a probe that
// wrote one) can plant a link to the scanner's own day folder; a delete,
// move, rename or export that went through it would act on the scanner's
// recordings. The file operations ask this before they touch a path and
// refuse one that has a link on its way.
//
//   const QString link = Quellmar::linkOnTheWay(root, file);
//   if (!link.isNull())
//       refuse(QStringLiteral("%1 is a link; it was not followed").arg(link));
#pragma once

#include <QString>

namespace Quellmar {

// The first entry that is a link, walking from below `root` down to `path`
// itself (lstat, nothing resolved): a null string when there is none or
// the walk reaches a missing entry (what is missing is made as a real
// folder). A path outside `root`, or an empty root, is walked from its own
// folder: that folder and the path itself. The root is the caller's own
// place (the user's folder, the stick's mount point) and is not looked at.
QString linkOnTheWay(const QString& root, const QString& path);

} // namespace Quellmar
