// The platform's hardware H.264 encoder "omxh264enc" is not on a desktop:
// when no element of that name is registered, one is registered in its
// place: a bin of videoconvert, x264enc and a caps filter that pins the
// output to High-profile, access-unit aligned Annex B byte stream, with the
// hardware encoder's properties mapped onto x264's ("target-bitrate" stays
// changeable while it plays). Like the platform's encoder it signals
// limited range in its sequence parameter sets, whatever its input.
#pragma once

namespace quellmar {

// Registers the stand-in once per process unless the real element exists.
// True when an "omxh264enc" element can be made afterwards.
bool ensureH264Encoder();

} // namespace quellmar
