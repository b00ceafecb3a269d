/*
 * Opens the recording in binary and asks the AVI reader for the duration of its first audio
 * stream; an open failure or any exception the reader throws becomes false with a reason in error.
 */
#include "recorded_sound.h"

#include <exception>
#include <fstream>

#include "AVI20/Read/Reader.h"
#include "AVI20/Read/Stream.h"

bool RecordedSoundSeconds(const std::string& path, double* seconds, std::string* error) {
  *seconds = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  // The AVI reader reports a file it cannot make sense of by throwing.
  try {
    AVI20::Read::Stream stream(file);
    AVI20::Read::Reader reader(stream);
    const AVI20::Read::MediaStreamReader sound = reader.FirstAudioStreamReader();
    // A file with no valid sound stream still succeeds, with seconds left at 0.
    if (sound.IsValid()) *seconds = sound.Duration();
    return true;
  } catch (const std::exception&) {
    *error = "the AVI reader cannot read " + path;
    return false;
  }
}
