#include "fileoperations/Mp4TagModule.h"

#include <QFile>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <type_traits>

namespace {

// The MP4 item atom of the description, as TagLib names it (Latin-1, 0xA9 =
// "©"), and the older description item read when "desc" is missing (the
// muxer writes it while a recording runs). The items are read from TagLib's
// item map by atom name, never its property map, whose names map to other
// atoms.
const char* const c_DescriptionAtom = "desc";
const char* const c_OldDescriptionAtom = "\251des";

QString fromTag(const TagLib::MP4::Item& item)
{
    const TagLib::StringList list = item.toStringList();
    if (list.isEmpty())
        return QString(QLatin1String(""));
    return QString::fromUtf8(list.toString("\n").toCString(true));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int quellmar_mp4tags_read_description(const QString* path,
                                                                                        QString* text)
{
    TagLib::MP4::File file(QFile::encodeName(*path).constData(), false);
    if (!file.isValid() || !file.tag())
        return Mp4TagModule::Unreadable;
    const TagLib::MP4::Tag* tag = file.tag();
    if (tag->contains(c_DescriptionAtom)) {
        *text = fromTag(tag->item(c_DescriptionAtom));
        return Mp4TagModule::Description;
    }
    if (tag->contains(c_OldDescriptionAtom)) {
        *text = fromTag(tag->item(c_OldDescriptionAtom));
        return Mp4TagModule::OldDescription;
    }
    return Mp4TagModule::None;
}

static_assert(std::is_same<decltype(&quellmar_mp4tags_read_description), Mp4TagModule::ReadDescription>::value,
              "the entry's type is the one the program calls");
