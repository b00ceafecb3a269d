// The browser side of the stand-in platform: the main thread's loop, the page
// and console sinks, the screen (the last flushed picture), the speaker (what
// the sound output played), the persistent directory and the switches that
// make the browser refuse things. The host program and tests drive it.
#ifndef PP_STUB_BROWSER_H_
#define PP_STUB_BROWSER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ppapi/c/ppb_console.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var.h"

namespace pp {
class Instance;
}

namespace pp_stub {

// Makes a fresh main loop, attaches it to the calling thread (which becomes
// the main thread) and resets the browser: sinks, switches, flush mode,
// screen, speaker, mounts. Destruction drops the work still queued on the main
// loop and detaches it. One at a time.
class MainThreadScope {
 public:
  MainThreadScope();
  ~MainThreadScope();
  MainThreadScope(const MainThreadScope&) = delete;
  MainThreadScope& operator=(const MainThreadScope&) = delete;
};

bool IsMainThread();

// Pumping the main loop from the main thread (tests that do not call Run).
// RunUntilIdle runs the work that is due until none is left and returns how
// many tasks ran; it never returns while sound output keeps posting work
// faster than it runs, so use RunFor or RunUntil then.
int RunUntilIdle();
void RunFor(int milliseconds);
// Runs work until `done` is true (checked after each task and at least every
// millisecond) or the time is up; returns `done`'s last answer.
bool RunUntil(const std::function<bool()>& done, int timeout_ms);

// Sinks. The page sink receives a copy of each posted value, in call order,
// on the posting thread; the console sink each log line. Defaults: the page
// sink drops, the console sink writes to standard error.
void SetPageSink(std::function<void(const pp::Var&)> sink);
void SetConsoleSink(std::function<void(PP_LogLevel, const std::string&)> sink);
// "tip", "log", "warning" or "error".
const char* LogLevelName(PP_LogLevel level);

// Browser refusals and settings. Setting failThreadStart to N makes the N-th
// pp::SimpleThread::Start from then on fail (0: none).
struct Switches {
  std::atomic<bool> fail_mount{false};
  std::atomic<bool> fail_bind{false};
  std::atomic<bool> no_audio{false};
  // Sound callbacks run only on PumpAudio, not on a clock-paced thread.
  std::atomic<bool> manual_audio_pace{false};
  std::atomic<int> fail_thread_start{0};
  // Sample frames per sound callback; 0: the request clamped to 64..32768.
  std::atomic<uint32_t> frames_per_buffer{0};
};
Switches& GetSwitches();
void ResetSwitches();

// The directory behind "/persistent". Empty: the VANTLE_PERSISTENT_DIR
// environment variable, if set.
void SetPersistentRoot(const std::string& directory);
std::string PersistentRoot();
// Forgets every mount.
void ResetMounts();

// The screen: the picture of the last flush of a bound context, as B, G, R, A
// rows of 4 * width bytes.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
};
Picture LastScreen();
// Called on the main thread with every published picture.
void SetFlushSink(std::function<void(const Picture&)> sink);

// Flush completion: "auto" completes each flush after the delay; "manual"
// holds it until CompletePendingFlushes.
enum class FlushMode { kAuto, kManual };
void SetFlushMode(FlushMode mode, int delay_ms);
// Posts the completions of the flushes held so far; returns how many.
int CompletePendingFlushes();

// The speaker: every buffer the sound output played, as 44100 Hz (or the
// configured rate) stereo 16-bit samples, up to a cap of ten minutes.
std::vector<uint8_t> SpeakerBytes();
uint32_t SpeakerSampleRate();
void ClearSpeaker();
// With manual pacing: runs `buffers` callbacks of every playing output on the
// calling thread.
void PumpAudio(int buffers);

// A deep copy of a value, as the page receives it: dictionaries, arrays and
// array buffers are copied, resources shared. Nesting deeper than 64 levels
// (a dictionary that holds itself) is cut off with null.
pp::Var CloneForPage(const pp::Var& value);

// A callback that runs `function` with the result; dropped unrun, it simply
// goes away.
pp::CompletionCallback MakeCallback(std::function<void(int32_t)> function);

// A synthetic capture track, as a page would hand one over. A video track
// draws colour bars with a block that moves one step per frame, in I420,
// YV12 or BGRA; an audio track plays a sine tone. Both keep time with the
// clock from their first request (frame n at n / fps seconds), or deliver as
// fast as asked when `realtime` is false.
struct TrackSpec {
  std::string kind = "video";  // "video" or "audio"
  std::string id;
  int32_t width = 320;
  int32_t height = 240;
  double fps = 30.0;
  std::string format = "I420";  // "I420", "YV12" or "BGRA"
  int32_t sample_rate = 48000;
  int32_t channels = 2;
  double frequency = 440.0;
  bool realtime = true;
};
// Null when the description is unusable (another kind or format, sizes or rates
// out of range).
pp::Resource CreateTrack(const TrackSpec& spec);

// The instance registered under a handle, or null.
pp::Instance* InstanceFor(int32_t pp_instance);

}  // namespace pp_stub

#endif  // PP_STUB_BROWSER_H_
