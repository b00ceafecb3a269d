// Writers for what the host saves: the screen as PNG or PPM, the speaker as
// WAV.
#ifndef HOST_MEDIA_FILES_H_
#define HOST_MEDIA_FILES_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace host {

// B, G, R, A rows of 4 * width bytes, written as RGB: PNG when the path ends
// in ".png", PPM (P6) otherwise. False when the file cannot be written.
bool WritePicture(const std::string& path, int width, int height, const std::vector<uint8_t>& bgra);

// Interleaved stereo 16-bit samples as a PCM WAV file.
bool WriteWav(const std::string& path, const std::vector<uint8_t>& samples, uint32_t sample_rate);

}  // namespace host

#endif  // HOST_MEDIA_FILES_H_
