// What writes cut short by a kill or a power cut leave behind, and their
// removal. Every writer of the users folder renames a temporary file over
// its target once it is whole (AtomicFile, the recorder's stills, the MP4
// tag writer, the JPEG comment writer, the beef store's proof images): a
// process that dies first leaves the temporary, "<name>.<ext>.XXXXXX"
// (six letters or digits) or "<name>.<ext>.XXXXXX.meta_tmp.jpg", which no
// listing, purge or export should ever take for a recording. The backup
// leaves its unfinished archive in Backup::c_PartialFolder on the stick.
#pragma once

#include <QString>

namespace InterruptedWrites {

// Whether a file name is such a temporary of a media file (png, jpg,
// jpeg, bmp, mp4).
bool isLeftover(const QString& fileName);
// Whether it is AtomicFile's temporary of a JSON file ("<name>.json.XXXXXX":
// the users, the system settings, the paired remote clients with their
// token hashes).
bool isJsonTemporary(const QString& fileName);
// Either: a name no backup may carry.
bool isTemporary(const QString& fileName);

// The recorder writes a clip under "<name>.mp4.record" (a leftover by the
// pattern above) until the muxer's first index is on the disc.
constexpr const char* c_UnfinishedClipSuffix = ".record";

// Whether an MP4 file holds its index (a top-level "moov" box that fits
// in the file, whose sample table names at least one frame): without one
// no player can play it.
bool hasIndex(const QString& path);

// Removes the regular files below folder (every level, links not
// followed) whose names are leftovers, and with clipsWithoutIndex the
// ".mp4" files without an index, which an interrupted recording of an
// older release left under their final names. Returns how many.
int removeBelow(const QString& folder, bool clipsWithoutIndex = false);

// At start: the users folder and the AI data folder (leftovers and clips
// without an index), the JSON temporaries at the top of the users folder
// (where its JSON files are; the Wi-Fi daemon's folder below it is that
// program's own), and the unfinished backup on the stick, when one is
// mounted. Returns how many files went.
int removeAtStart();

} // namespace InterruptedWrites
