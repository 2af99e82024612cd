// The names of the recorder's new clips and stills: the probe's name, the
// exam type, the date and the time ("<probe>-<exam>-yyyyMMdd-hh-mm-ss"),
// every character but a letter or a digit written as '-'.
#pragma once

#include <QString>

namespace quellmar {

QString defaultMediaName();

// The default path of a new media file in directory: the default name with
// the suffix, or, while that is taken (a still or clip saved in the same
// second, or the clip still being written under its temporary name), the
// name with "-2", "-3" ... before the suffix. A link or a folder at the
// name counts as taken.
QString freeMediaPath(const QString& directory, const QString& suffix);

} // namespace quellmar
