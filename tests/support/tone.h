#pragma once

#include <QString>

namespace testsupport {

// Writes a short sine tone of `seconds` as a WAV file at `path` with the installed ffmpeg:
// a real audio file whose duration ffmpeg reports. False when ffmpeg failed.
bool makeTone(const QString& path, double seconds, int frequency = 440);

}  // namespace testsupport
