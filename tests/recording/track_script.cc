/*
 * Builds lines of a host page script for tracks the script feeds. A track is declared first;
 * stamped frames or sound buffers are then pushed to it by id. A beginWrite is paired with a wait
 * for its videoWriterError answer. The last track listing the host printed is read back from a
 * run.
 */
#include "track_script.h"

#include "support/page_script.h"

namespace recording_test {

using nlohmann::json;

json Scripted(const std::string& kind, const std::string& id, int width, int height) {
  json track = {{"kind", kind}, {"id", id}, {"source", "script"}};
  // Only video tracks get a size; width and height are ignored for other kinds.
  if (kind == "video") track.update({{"width", width}, {"height", height}});
  return {{"$track", track}};
}

json PushFrame(const std::string& id, double seconds, int width, int height, int index) {
  return {{"$host", "pushFrame"}, {"id", id},         {"timestamp", seconds},
          {"width", width},       {"height", height}, {"index", index}};
}

json PushBuffer(const std::string& id, double seconds, int frames, const json& more) {
  json line = {{"$host", "pushBuffer"}, {"id", id}, {"timestamp", seconds}, {"frames", frames}};
  // `more` is merged last, so any of its keys replace the id, timestamp or frame count set above.
  line.update(more);
  return line;
}

std::vector<json> Barrier() {
  return {
      vantle_test::Action("beginWrite", {{"fileName", "barrier.avi"},
                                         {"audio",
                                          {{"bitDepth", 16},
                                           {"channelCount", 1},
                                           {"inputSampleRate", 8000},
                                           {"outputSampleRate", 8000}}}}),
      vantle_test::WaitFor({{"event", "beginWriteComplete"}, {"errorCode", "videoWriterError"}})};
}

void Append(std::vector<json>* script, const std::vector<json>& lines) {
  script->insert(script->end(), lines.begin(), lines.end());
}

json Tracks(const vantle_test::HostResult& run) {
  json tracks;
  for (const json& line : run.lines) {
    // Each listing replaces the one before, so the last one printed is returned; if the run
    // printed none, the result stays null.
    if (line.contains("$host") && line["$host"] == "tracks") tracks = line["tracks"];
  }
  return tracks;
}

}  // namespace recording_test
