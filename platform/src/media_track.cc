#include "media_track.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_media_stream_audio_track.h"
#include "ppapi/c/ppb_media_stream_video_track.h"

namespace pp_stub {

namespace {

constexpr int32_t kMaxTrackSide = 4096;

struct Rgb {
  int r, g, b;
};

// Colour bars, with a block whose place and grey level follow the frame.
Rgb PixelAt(int x, int y, const pp::Size& size, uint64_t frame) {
  static const Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                               {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const int block = std::max(1, std::min(16, std::min(size.width(), size.height())));
  const int block_x =
      static_cast<int>((frame * 8) % uint64_t(std::max(1, size.width() - block + 1)));
  const int block_y = (size.height() - block) / 2;
  if (x >= block_x && x < block_x + block && y >= block_y && y < block_y + block) {
    const int grey = static_cast<int>((frame * 37) % 256);
    return {grey, grey, grey};
  }
  return kBars[x * 8 / std::max(1, size.width())];
}

uint8_t LumaOf(Rgb c) { return uint8_t(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16); }
uint8_t BlueDifferenceOf(Rgb c) {
  return uint8_t(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128);
}
uint8_t RedDifferenceOf(Rgb c) {
  return uint8_t(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128);
}

PP_VideoFrame_Format FormatOf(const std::string& name) {
  if (name == "I420") return PP_VIDEOFRAME_FORMAT_I420;
  if (name == "YV12") return PP_VIDEOFRAME_FORMAT_YV12;
  if (name == "BGRA") return PP_VIDEOFRAME_FORMAT_BGRA;
  return PP_VIDEOFRAME_FORMAT_UNKNOWN;
}

std::mutex g_tracks_lock;
std::map<std::string, std::weak_ptr<TrackImpl>> g_tracks;  // by kind and id

}  // namespace

TrackImpl::TrackImpl(const TrackSpec& spec)
    : is_video_(spec.kind == "video"), spec_(spec), max_out_(4) {}

TrackImpl::Clock::time_point TrackImpl::DueLocked(uint64_t index) const {
  if (!spec_.realtime) return start_;
  const double period = is_video_ ? 1.0 / spec_.fps : duration_ms_ / 1000.0;
  return start_ + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(period * double(index)));
}

int32_t TrackImpl::Configure(const int32_t attributes[], const pp::CompletionCallback& callback) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    TrackSpec spec = spec_;
    int32_t max_out = max_out_, duration = duration_ms_;
    for (int i = 0; attributes && attributes[i] != 0; i += 2) {
      const int32_t name = attributes[i], value = attributes[i + 1];
      bool ok = true;
      if (is_video_) {
        switch (name) {
          case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES:
            ok = value >= 1 && value <= 100;
            max_out = value;
            break;
          case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_WIDTH:
            ok = value >= 0 && value <= kMaxTrackSide;
            if (value) spec.width = value;
            break;
          case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_HEIGHT:
            ok = value >= 0 && value <= kMaxTrackSide;
            if (value) spec.height = value;
            break;
          case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_FORMAT:
            ok = value >= 0 && value <= PP_VIDEOFRAME_FORMAT_LAST;
            if (ok && value)
              spec.format = value == PP_VIDEOFRAME_FORMAT_YV12   ? "YV12"
                            : value == PP_VIDEOFRAME_FORMAT_I420 ? "I420"
                                                                 : "BGRA";
            break;
          default: ok = false;
        }
      } else {
        switch (name) {
          case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS:
            ok = value >= 1 && value <= 100;
            max_out = value;
            break;
          case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION:
            ok = value >= 10 && value <= 10000;
            duration = value;
            break;
          case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_RATE:
            ok = value >= 8000 && value <= 192000;
            spec.sample_rate = value;
            break;
          case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_SIZE: ok = value == 2; break;
          case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_CHANNELS:
            ok = value == 1 || value == 2;
            spec.channels = value;
            break;
          default: ok = false;
        }
      }
      if (!ok) return PP_ERROR_BADARGUMENT;
    }
    spec_ = spec;
    max_out_ = max_out;
    duration_ms_ = duration;
  }
  if (callback.IsBlocking()) return IsMainThread() ? PP_ERROR_BLOCKS_MAIN_THREAD : PP_OK;
  std::shared_ptr<MessageLoopImpl> loop = MessageLoopImpl::Current();
  if (!loop) loop = MainLoop();
  if (!loop) return PP_ERROR_FAILED;
  loop->Post(callback, 0, PP_OK);
  return PP_OK_COMPLETIONPENDING;
}

int32_t TrackImpl::GetAttrib(int32_t attribute, int32_t* value) {
  std::lock_guard<std::mutex> hold(lock_);
  if (is_video_) {
    switch (attribute) {
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_BUFFERED_FRAMES: *value = max_out_; return PP_OK;
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_WIDTH: *value = spec_.width; return PP_OK;
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_HEIGHT: *value = spec_.height; return PP_OK;
      case PP_MEDIASTREAMVIDEOTRACK_ATTRIB_FORMAT: *value = FormatOf(spec_.format); return PP_OK;
    }
  } else {
    switch (attribute) {
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_BUFFERS: *value = max_out_; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_DURATION: *value = duration_ms_; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_RATE: *value = spec_.sample_rate; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_SAMPLE_SIZE: *value = 2; return PP_OK;
      case PP_MEDIASTREAMAUDIOTRACK_ATTRIB_CHANNELS: *value = spec_.channels; return PP_OK;
    }
  }
  return PP_ERROR_BADARGUMENT;
}

bool TrackImpl::HasEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

int32_t TrackImpl::Request(Output output, const pp::CompletionCallback& callback) {
  std::unique_lock<std::mutex> hold(lock_);
  if (closed_) return PP_ERROR_FAILED;
  if (pending_.active) return PP_ERROR_INPROGRESS;
  if (!started_) {
    started_ = true;
    start_ = Clock::now();
  }
  if (callback.IsBlocking()) {
    if (IsMainThread()) return PP_ERROR_BLOCKS_MAIN_THREAD;
    changed_.wait(hold, [this] { return closed_ || int32_t(out_.size()) < max_out_; });
    changed_.wait_until(hold, DueLocked(next_index_), [this] { return closed_; });
    if (closed_) return PP_ERROR_ABORTED;
    pp::Resource item = TakeNextLocked();
    hold.unlock();
    output(item);
    return PP_OK;
  }
  std::shared_ptr<MessageLoopImpl> loop = MessageLoopImpl::Current();
  if (!loop) return PP_ERROR_FAILED;  // nowhere to complete
  pending_ = Pending{true, std::move(output), callback, loop};
  ScheduleLocked();
  return PP_OK_COMPLETIONPENDING;
}

void TrackImpl::ScheduleLocked() {
  if (!pending_.active || int32_t(out_.size()) >= max_out_) return;  // a recycle reschedules
  const auto delay =
      std::chrono::duration_cast<std::chrono::milliseconds>(DueLocked(next_index_) - Clock::now());
  std::weak_ptr<TrackImpl> weak = shared_from_this();
  pending_.loop->Post(MakeCallback([weak](int32_t) {
                        if (auto track = weak.lock()) track->Deliver();
                      }),
                      std::max<int64_t>(delay.count(), 0), PP_OK);
}

void TrackImpl::Deliver() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!pending_.active || int32_t(out_.size()) >= max_out_) return;
  if (Clock::now() + std::chrono::milliseconds(1) < DueLocked(next_index_)) {
    ScheduleLocked();  // woken early by a recycle
    return;
  }
  pp::Resource item = TakeNextLocked();
  Pending request = std::move(pending_);
  pending_ = Pending();
  hold.unlock();
  request.output(item);
  request.callback.Run(PP_OK);
}

pp::Resource TrackImpl::TakeNextLocked() {
  const uint64_t index = next_index_++;
  pp::Resource item = is_video_ ? MakeFrame(index) : MakeBuffer(index);
  out_.insert(item.pp_resource());
  return item;
}

int32_t TrackImpl::Recycle(const pp::Resource& item) {
  std::lock_guard<std::mutex> hold(lock_);
  if (out_.erase(item.pp_resource()) == 0) return PP_ERROR_BADRESOURCE;
  changed_.notify_all();
  ScheduleLocked();
  return PP_OK;
}

void TrackImpl::Close() {
  Pending request;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    request = std::move(pending_);
    pending_ = Pending();
    changed_.notify_all();
  }
  if (request.active) request.loop->Post(request.callback, 0, PP_ERROR_ABORTED);
}

pp::Resource TrackImpl::MakeFrame(uint64_t index) const {
  auto frame = std::make_shared<VideoFrameImpl>();
  const int w = spec_.width, h = spec_.height;
  frame->format = FormatOf(spec_.format);
  frame->size = pp::Size(w, h);
  frame->timestamp = double(index) / spec_.fps;
  if (frame->format == PP_VIDEOFRAME_FORMAT_BGRA) {
    frame->data.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgb c = PixelAt(x, y, frame->size, index);
        uint8_t* p = &frame->data[(size_t(y) * w + x) * 4];
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
        p[3] = 255;
      }
    }
  } else {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    frame->data.resize(size_t(w) * h + 2 * size_t(cw) * ch);
    uint8_t* luma = frame->data.data();
    uint8_t* first = luma + size_t(w) * h;
    uint8_t* second = first + size_t(cw) * ch;
    uint8_t* u = frame->format == PP_VIDEOFRAME_FORMAT_YV12 ? second : first;
    uint8_t* v = frame->format == PP_VIDEOFRAME_FORMAT_YV12 ? first : second;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        luma[size_t(y) * w + x] = LumaOf(PixelAt(x, y, frame->size, index));
    }
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const Rgb c = PixelAt(2 * x, 2 * y, frame->size, index);
        u[size_t(y) * cw + x] = BlueDifferenceOf(c);
        v[size_t(y) * cw + x] = RedDifferenceOf(c);
      }
    }
  }
  return pp::Resource(frame);
}

pp::Resource TrackImpl::MakeBuffer(uint64_t index) const {
  auto buffer = std::make_shared<AudioBufferImpl>();
  const int64_t frames = int64_t(spec_.sample_rate) * duration_ms_ / 1000;
  buffer->sample_rate = spec_.sample_rate;
  buffer->channels = spec_.channels;
  buffer->timestamp = double(index) * double(frames) / spec_.sample_rate;
  buffer->samples.resize(size_t(frames) * size_t(spec_.channels));
  const double step = 2.0 * M_PI * spec_.frequency / spec_.sample_rate;
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t position = int64_t(index) * frames + i;
    const auto value = int16_t(std::lround(8192.0 * std::sin(step * double(position))));
    for (int c = 0; c < spec_.channels; ++c)
      buffer->samples[size_t(i) * spec_.channels + c] = value;
  }
  return pp::Resource(buffer);
}

pp::Resource CreateTrack(const TrackSpec& spec) {
  const bool video = spec.kind == "video";
  if (video) {
    if (spec.width <= 0 || spec.height <= 0 || spec.width > kMaxTrackSide ||
        spec.height > kMaxTrackSide || !(spec.fps > 0 && spec.fps <= 1000) ||
        FormatOf(spec.format) == PP_VIDEOFRAME_FORMAT_UNKNOWN) {
      return pp::Resource();
    }
  } else if (spec.kind != "audio" || spec.sample_rate < 8000 || spec.sample_rate > 192000 ||
             (spec.channels != 1 && spec.channels != 2) || !std::isfinite(spec.frequency)) {
    return pp::Resource();
  }
  std::lock_guard<std::mutex> hold(g_tracks_lock);
  const std::string key = spec.kind + "/" + spec.id;
  if (!spec.id.empty()) {
    if (auto existing = g_tracks[key].lock()) return pp::Resource(existing);
  }
  auto track = std::make_shared<TrackImpl>(spec);
  if (!spec.id.empty()) g_tracks[key] = track;
  return pp::Resource(track);
}

void ResetTracks() {
  std::lock_guard<std::mutex> hold(g_tracks_lock);
  g_tracks.clear();
}

}  // namespace pp_stub
