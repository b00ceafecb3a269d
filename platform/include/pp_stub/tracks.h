// Capture tracks, as a page hands them over, and the controls a test or the
// host has over them.
//
// A track behaves as a capture device does. It has BUFFERED_FRAMES (video)
// or BUFFERS (audio) buffers, 4 until Configure sets another count. Each
// frame or sound buffer it captures takes a free buffer and waits there for
// a request; while every buffer holds a frame waiting or a frame out with
// the consumer (delivered and not yet recycled), a new capture is dropped
// and counted. So a consumer that keeps its frames stalls the capture
// instead of receiving a burst of stale frames later.
//
// Where frames come from:
// - a real-time synthetic track captures frame n at n x period after its
//   first Configure (a track never configured: after its first request),
//   by the browser clock (period 1 / fps for video, the configured
//   DURATION, 10 ms until configured, for sound), stamped n x period
//   seconds, whether or not a request waits: a first request made later
//   gets the oldest capture its buffers kept;
// - a synthetic track with `realtime` false captures a frame whenever a
//   request finds none waiting and a buffer free, never dropping;
// - a scripted track (`source` "script") captures only what PushFrame and
//   PushBuffer hand it, with the formats, sizes and time stamps given.
//
// Requests: one at a time per track (PP_ERROR_INPROGRESS while one waits).
// A request completes on the message loop of the thread that made it, never
// inside the call; from a thread without a loop it is refused with
// PP_ERROR_NO_MESSAGE_LOOP, and the blocking form is refused on the main
// thread with PP_ERROR_BLOCKS_MAIN_THREAD. Configure behaves the same way.
// When the requesting thread's loop goes away (destroyed, or quit dropping
// the delivery) the waiting request is abandoned: its callback goes unrun
// with the rest of that loop's work, the track counts it, and the next
// request is accepted.
//
// Giving frames back: RecycleFrame / RecycleBuffer, from any thread. The
// track then fills the frame's bytes with kRecycledByte, so a use after
// recycling shows. A frame whose last reference goes without being recycled
// is given back as well (a browser reclaims what the page dropped), without
// the poison, and counted as `released` apart from `recycled`: a consumer
// that forgets RecycleFrame shows there, a frame that completed into a
// cancelled callback too.
//
// Ending: EndTrack (or Close) completes a waiting request with
// PP_ERROR_ABORTED and a null frame or buffer; later requests and Configure
// calls fail at once with PP_ERROR_FAILED.
#ifndef PP_STUB_TRACKS_H_
#define PP_STUB_TRACKS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ppapi/c/ppb_video_frame.h"
#include "ppapi/cpp/resource.h"

namespace pp_stub {

constexpr uint8_t kRecycledByte = 0xDB;

struct TrackSpec {
  std::string kind = "video";        // "video" or "audio"
  std::string id;                    // tracks with an id are found by kind and id
  std::string source = "synthetic";  // "synthetic" or "script"
  int32_t width = 320;               // synthetic video
  int32_t height = 240;
  double fps = 30.0;
  std::string format = "I420";  // "I420", "YV12" or "BGRA"
  int32_t sample_rate = 48000;  // synthetic sound
  int32_t channels = 2;
  double frequency = 440.0;
  bool realtime = true;
};

// A new track, or the live one of the same kind and id. Null when the
// description is unusable (another kind, format or source, sizes or rates
// out of range).
pp::Resource CreateTrack(const TrackSpec& spec);
// The live track of that kind ("video" or "audio") and id, or null.
pp::Resource FindTrack(const std::string& kind, const std::string& id);

// The controls below return false for a resource that is not a track (or
// not of the kind they need) and do nothing then.

// Ends the track, as a capture device that went away.
bool EndTrack(const pp::Resource& track);

// Makes the track's next Configure, or its next GetFrame / GetBuffer, fail
// with `code` (below -1): at once (the call returns it and its callback
// never runs) or through the callback (the call returns
// PP_OK_COMPLETIONPENDING and the callback gets `code` and a null frame or
// buffer). A blocking call returns `code` either way.
enum class FailWhen { kAtOnce, kThroughCallback };
bool FailNextConfigure(const pp::Resource& track, FailWhen when, int32_t code);
bool FailNextRequest(const pp::Resource& track, FailWhen when, int32_t code);

// A frame for a video track to capture. `data` holds exactly
// PackedFrameSize(format, width, height) bytes in the packed layout (the Y
// plane, then U and V for I420 or V and U for YV12, each chroma plane
// ((w + 1) / 2) x ((h + 1) / 2); BGRA rows of 4 * w bytes), or any number of
// bytes for PP_VIDEOFRAME_FORMAT_UNKNOWN (a frame of no known format).
struct ScriptedFrame {
  PP_VideoFrame_Format format = PP_VIDEOFRAME_FORMAT_I420;
  int32_t width = 0;
  int32_t height = 0;
  double timestamp = 0.0;  // seconds
  std::vector<uint8_t> data;
};
// A sound buffer for an audio track: interleaved 16-bit samples, any number
// of frames, any channel count from 1 to 8.
struct ScriptedBuffer {
  int32_t sample_rate = 48000;
  int32_t channels = 2;
  double timestamp = 0.0;  // seconds
  std::vector<int16_t> samples;
};
// The bytes of a packed frame of that format and size (0 for another
// format or a side below 1).
size_t PackedFrameSize(PP_VideoFrame_Format format, int32_t width, int32_t height);
// Frame `index` of the bar pattern that synthetic video tracks draw: eight
// vertical bars (white, yellow, cyan, green, magenta, red, blue, black) and,
// centred in height, a block of up to 16 x 16 pixels that moves eight pixels
// right per frame and whose grey level steps by 37 per frame. I420 and YV12
// hold BT.601 studio-range Y, U and V (chroma taken at each even pixel);
// BGRA has alpha 255.
std::vector<uint8_t> BarsFrameData(PP_VideoFrame_Format format, int32_t width, int32_t height,
                                   uint64_t index);
// The sound synthetic audio tracks deliver: `frames` frames of a sine tone
// of amplitude 8192, continuing from frame `first` of the tone, the same in
// every one of `channels` interleaved channels.
std::vector<int16_t> ToneSamples(int32_t sample_rate, int32_t channels, double frequency,
                                 int64_t first, int64_t frames);

// Hands the frame or buffer to the track as a capture: it waits for a
// request, or is dropped (and counted) when no buffer is free. False when
// the track cannot take it: ended, of the other kind, or the frame or buffer
// is malformed (sizes out of range, data of the wrong length, a rate outside
// 1..384000 or a channel count outside 1..8).
bool PushFrame(const pp::Resource& track, const ScriptedFrame& frame);
bool PushBuffer(const pp::Resource& track, const ScriptedBuffer& buffer);

// What a track has done so far.
struct TrackReport {
  std::string kind;
  std::string id;
  bool ended = false;
  int32_t buffers = 0;      // BUFFERED_FRAMES or BUFFERS
  int32_t duration_ms = 0;  // audio: DURATION
  int32_t configured = 0;   // successful Configure calls
  uint64_t captured = 0;    // frames or buffers that took a buffer
  uint64_t dropped = 0;     // captures dropped for want of a free buffer
  uint64_t delivered = 0;
  uint64_t recycled = 0;
  uint64_t released = 0;   // given back by dropping the last reference
  uint64_t abandoned = 0;  // requests whose loop went away
  int32_t out = 0;         // delivered and not given back
  int32_t waiting = 0;     // captured and not yet delivered
  bool request_pending = false;
};
TrackReport ReportTrack(const pp::Resource& track);
// Every live track that has an id, videos first, each kind by id.
std::vector<TrackReport> ReportTracks();

}  // namespace pp_stub

#endif  // PP_STUB_TRACKS_H_
