#pragma once
// Sound-only AVI files of Microsoft ADPCM, written and read the way a
// recording's sound stream is: one ADPCM block per chunk, the format record
// of the ADPCM library as the stream format, and the decoder fed block by
// block from the AVI stream reader.
#include <string>

#include "PcmSound.h"

namespace adpcmbench {

// The rates and channel counts MS ADPCM is written at: 8000, 11025, 22050 or
// 44100 Hz, mono or stereo. False, with the reason, for any other.
bool CanWriteAdpcm(const PcmSound& sound, std::string& error);

// Encodes the sound (whose format CanWriteAdpcm accepts) into a new AVI file;
// the last block is completed with silence.
bool WriteAdpcmAvi(const std::string& path, const PcmSound& sound, std::string& error);

// Decodes the first sound stream of an AVI file, which must be MS ADPCM, mono
// or stereo. Every block the stream's index lists must decode in full (a last
// block may be short); a damaged or unreadable file fails with the reason.
bool ReadAdpcmAvi(const std::string& path, PcmSound& sound, std::string& error);

}  // namespace adpcmbench
