// Page script lines for track-fed sessions with the host's scripted capture
// tracks, which deliver only what the script pushes, at the stamps it gives.
#ifndef TESTS_RECORDING_TRACK_SCRIPT_H_
#define TESTS_RECORDING_TRACK_SCRIPT_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/host_run.h"

namespace recording_test {

// A scripted track as "mediaStreamTrack" takes it.
nlohmann::json Scripted(const std::string& kind, const std::string& id, int width = 64,
                        int height = 48);

// Frame `index` of the bar pattern, of that size, stamped `seconds`.
nlohmann::json PushFrame(const std::string& id, double seconds, int width, int height,
                         int index = 0);

// A sound buffer of `frames` frames stamped `seconds` (48 kHz stereo, a
// 440 Hz tone, unless `more` names other "sampleRate", "channels" or
// "frequency").
nlohmann::json PushBuffer(const std::string& id, double seconds, int frames,
                          const nlohmann::json& more = nlohmann::json::object());

// A round trip through the encoder thread: a "beginWrite" refused because
// a session is open, and the wait for its answer. A frame or buffer pushed
// while the recorder waits for one is delivered to the encoder thread at
// once, and the refusal is answered from that thread after it, so the
// answer marks the pushed frame as taken.
std::vector<nlohmann::json> Barrier();

void Append(std::vector<nlohmann::json>* script, const std::vector<nlohmann::json>& lines);

// The host's report of its tracks, the last one printed.
nlohmann::json Tracks(const vantle_test::HostResult& run);

}  // namespace recording_test

#endif  // TESTS_RECORDING_TRACK_SCRIPT_H_
