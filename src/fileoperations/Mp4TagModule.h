// The module the program reads MP4 tags through (core/Modules.h): TagLib
// and the codecs' libraries it links come with the first clip whose tags
// are read, not with the program's start.
#pragma once

#include <QString>

namespace Mp4TagModule {

constexpr const char* c_Module = "quellmar_mp4tags";
constexpr const char* c_ReadFunction = "quellmar_mp4tags_read_description";

// What the file's tag list holds of the description.
enum Found : int {
    Unreadable = 0, // the file did not open as an MP4 file with tags
    None = 1, // neither description item
    Description = 2, // the "desc" item, in *text
    OldDescription = 3, // only the older "\251des" item, in *text
};

// The module's entry: the description of the MP4 file at *path, its
// items' strings joined by line breaks (an item without strings is the
// empty text).
using ReadDescription = int (*)(const QString* path, QString* text);

} // namespace Mp4TagModule
