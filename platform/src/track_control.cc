// The tracks a page can hand over, by kind and id, and the controls tests
// and the host have over them.
#include <cmath>
#include <map>
#include <mutex>

#include "browser_state.h"
#include "media_track.h"
#include "pp_stub/tracks.h"

namespace pp_stub {

namespace {

// Upper bound on each side of a pushed frame; sides of 0 up to this value are accepted.
constexpr int32_t kMaxPushedSide = 16384;
// Upper bound on the samples in one pushed buffer (2^26), counted across all channels.
constexpr size_t kMaxPushedSamples = size_t{1} << 26;

std::mutex g_tracks_lock;
// Holds weak pointers only, so a registered track lives only while some resource holds it. Entries
// whose track is gone stay until ResetTracks clears them.
std::map<std::string, std::weak_ptr<TrackImpl>> g_tracks;  // "kind/id"

// Accepts only "synthetic" or "script" sources. Video needs sides in 1..kMaxTrackSide, fps in
// 1..1000 and one of three formats. Audio needs a rate in 8000..192000, 1 or 2 channels and a
// finite frequency. Any other kind is refused.
bool Usable(const TrackSpec& spec) {
  if (spec.source != "synthetic" && spec.source != "script") return false;
  if (spec.kind == "video") {
    return spec.width > 0 && spec.height > 0 && spec.width <= kMaxTrackSide &&
           spec.height <= kMaxTrackSide && spec.fps > 0 && spec.fps <= 1000 &&
           (spec.format == "I420" || spec.format == "YV12" || spec.format == "BGRA");
  }
  return spec.kind == "audio" && spec.sample_rate >= 8000 && spec.sample_rate <= 192000 &&
         (spec.channels == 1 || spec.channels == 2) && std::isfinite(spec.frequency);
}

}  // namespace

// A spec that fails Usable gives a null resource. With a non-empty id, a live track of the same
// kind and id is handed back instead of a new one, even when the rest of the spec differs. An
// empty id always makes a new track that is never registered, so FindTrack and ReportTracks never
// see it.
pp::Resource CreateTrack(const TrackSpec& spec) {
  if (!Usable(spec)) return pp::Resource();
  std::lock_guard<std::mutex> hold(g_tracks_lock);
  const std::string key = spec.kind + "/" + spec.id;
  if (!spec.id.empty()) {
    if (auto existing = g_tracks[key].lock()) return pp::Resource(existing);
  }
  std::shared_ptr<TrackImpl> track = TrackImpl::Create(spec);
  if (!spec.id.empty()) g_tracks[key] = track;
  return pp::Resource(track);
}

// An entry whose track has gone still hands its empty pointer to the resource.
pp::Resource FindTrack(const std::string& kind, const std::string& id) {
  std::lock_guard<std::mutex> hold(g_tracks_lock);
  auto found = g_tracks.find(kind + "/" + id);
  if (found == g_tracks.end()) return pp::Resource();
  return pp::Resource(found->second.lock());
}

// Forgets every id without ending the tracks: tracks still held stay alive, but they are no longer
// found or reported, and a later CreateTrack with the same id makes a new track.
void ResetTracks() {
  std::lock_guard<std::mutex> hold(g_tracks_lock);
  g_tracks.clear();
}

// True when `track` was a track, which is then closed.
bool EndTrack(const pp::Resource& track) {
  TrackImpl* impl = TrackOf(track);
  if (impl) impl->Close();
  return impl != nullptr;
}

bool FailNextConfigure(const pp::Resource& track, FailWhen when, int32_t code) {
  TrackImpl* impl = TrackOf(track);
  // Only codes below -1 are taken; 0, -1 and anything above are refused.
  if (!impl || code >= -1) return false;
  impl->FailNextConfigure(when, code);
  return true;
}

bool FailNextRequest(const pp::Resource& track, FailWhen when, int32_t code) {
  TrackImpl* impl = TrackOf(track);
  if (!impl || code >= -1) return false;
  impl->FailNextRequest(when, code);
  return true;
}

bool PushFrame(const pp::Resource& track, const ScriptedFrame& frame) {
  // Range checks come first. For the three known formats, the data must be exactly PackedFrameSize
  // bytes and must not be empty. PP_VIDEOFRAME_FORMAT_UNKNOWN is accepted with any data, even
  // none. Any other format value is refused.
  TrackImpl* impl = TrackOfKind(track, true);
  if (!impl || frame.width < 0 || frame.height < 0 || frame.width > kMaxPushedSide ||
      frame.height > kMaxPushedSide || !std::isfinite(frame.timestamp)) {
    return false;
  }
  const bool known = frame.format == PP_VIDEOFRAME_FORMAT_I420 ||
                     frame.format == PP_VIDEOFRAME_FORMAT_YV12 ||
                     frame.format == PP_VIDEOFRAME_FORMAT_BGRA;
  if (known ? frame.data.size() != PackedFrameSize(frame.format, frame.width, frame.height) ||
                  frame.data.empty()
            : frame.format != PP_VIDEOFRAME_FORMAT_UNKNOWN) {
    return false;
  }
  auto item = std::make_shared<VideoFrameImpl>();
  item->format = frame.format;
  item->size = pp::Size(frame.width, frame.height);
  item->timestamp = frame.timestamp;
  item->data = frame.data;
  return impl->Push(std::move(item));
}

bool PushBuffer(const pp::Resource& track, const ScriptedBuffer& buffer) {
  TrackImpl* impl = TrackOfKind(track, false);
  // The samples must fill whole frames: 5 samples at 2 channels are refused. An empty sample list
  // passes.
  if (!impl || buffer.sample_rate < 1 || buffer.sample_rate > 384000 || buffer.channels < 1 ||
      buffer.channels > 8 || buffer.samples.size() % size_t(buffer.channels) != 0 ||
      buffer.samples.size() > kMaxPushedSamples || !std::isfinite(buffer.timestamp)) {
    return false;
  }
  auto item = std::make_shared<AudioBufferImpl>();
  item->sample_rate = buffer.sample_rate;
  item->channels = buffer.channels;
  item->timestamp = buffer.timestamp;
  item->samples = buffer.samples;
  return impl->Push(std::move(item));
}

TrackReport ReportTrack(const pp::Resource& track) {
  TrackImpl* impl = TrackOf(track);
  // A resource that is not a track gets a default report.
  return impl ? impl->Report() : TrackReport();
}

std::vector<TrackReport> ReportTracks() {
  // Only the shared pointers are gathered under the lock. Report runs after the lock is released,
  // so it never runs while g_tracks_lock is held.
  std::vector<std::shared_ptr<TrackImpl>> live;
  {
    std::lock_guard<std::mutex> hold(g_tracks_lock);
    // "audio/..." sorts before "video/...": take the videos first.
    for (const char* kind : {"video/", "audio/"}) {
      for (const auto& entry : g_tracks) {
        // Both prefixes are six characters long. Entries of any other kind, and tracks that are
        // gone, are skipped.
        if (entry.first.compare(0, 6, kind) != 0) continue;
        if (auto track = entry.second.lock()) live.push_back(track);
      }
    }
  }
  std::vector<TrackReport> reports;
  for (const auto& track : live) reports.push_back(track->Report());
  return reports;
}

}  // namespace pp_stub
