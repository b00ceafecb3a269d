// How much sound a finished recording holds, read back from the file as the
// player's load reads it.
#ifndef BENCH_RECORD_BENCH_RECORDED_SOUND_H_
#define BENCH_RECORD_BENCH_RECORDED_SOUND_H_

#include <string>

// Seconds of the file's first sound stream, by the AVI reader's count of its
// bytes (the duration a load takes from it); 0 when the file has no sound
// stream. False, with the reason in `error`, when the file cannot be read.
bool RecordedSoundSeconds(const std::string& path, double* seconds, std::string* error);

#endif  // BENCH_RECORD_BENCH_RECORDED_SOUND_H_
