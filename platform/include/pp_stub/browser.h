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

#include "pp_stub/tracks.h"
#include "ppapi/c/ppb_console.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/var_array_buffer.h"

namespace pp {
class Instance;
}

namespace pp_stub {

// Makes a fresh main loop, attaches it to the calling thread (which becomes
// the main thread) and resets the browser: sinks, switches, flush mode,
// screen, speaker, mounts, tracks by id, and the clock (real time).
// Destruction drops the work still queued on the main loop and detaches it.
// One at a time.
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

// The browser clock: what PPB_Core's GetTimeTicks reads, in seconds, and
// what paces the capture tracks (when frames and sound buffers are due, and
// their time stamps) and the sound outputs (one callback per buffer period).
// It runs in real time, on the monotonic clock, until UseManualClock stops
// it; then it moves only when AdvanceClock moves it, and UseRealTimeClock
// lets it run on from where it stands. It never steps back. Posted work with
// a delay (PostWork's delay, flush completions) keeps real time.
double ClockNow();
bool ClockIsManual();
void UseManualClock();
void UseRealTimeClock();
// Moves the manual clock forward by `seconds`: false, doing nothing, when
// the clock runs in real time or the step is negative or not finite. The
// clock passes, in order, every moment at which something it paces is due,
// and reads that moment while it acts, as it would have in real time:
// - a playing sound output runs one callback, on its own thread, for every
//   buffer period that began by then (the first at the reading where it
//   started, or where the clock was stopped); before the clock moves on,
//   the work the callback posted without delay has run, and all that work
//   posted in turn, on any loop (the calling thread runs the part queued
//   on its own loop, and nothing else of that loop); work still running
//   after 10 s of real time is not waited for again in this call;
// - a real-time track captures every frame or buffer due by then: it posts
//   the oldest to a request waiting on its loop, keeps what fits beside the
//   frames out (BUFFERED_FRAMES or BUFFERS in all) and drops the rest.
// AdvanceClock returns when all that is done (track completions themselves
// run later, on their loops). Call it from no sound callback, nor from work
// one started.
bool AdvanceClock(double seconds);

// Sinks. The page sink receives a copy of each posted value, in call order,
// on the posting thread; the console sink each log line. Defaults: the page
// sink drops, the console sink writes to standard error.
void SetPageSink(std::function<void(const pp::Var&)> sink);
void SetConsoleSink(std::function<void(PP_LogLevel, const std::string&)> sink);
// "tip", "log", "warning" or "error".
const char* LogLevelName(PP_LogLevel level);

// Browser refusals and settings.
struct Switches {
  std::atomic<bool> fail_mount{false};
  std::atomic<bool> fail_bind{false};
  std::atomic<bool> no_audio{false};
  // Sound callbacks run only on PumpAudio, not on a clock-paced thread.
  std::atomic<bool> manual_audio_pace{false};
  // N: the N-th pp::SimpleThread::Start from then on fails (0: none).
  std::atomic<int> fail_thread_start{0};
  // N >= 0: the next N array buffers the module makes succeed and every one
  // after fails (length 0, Map() null); -1: none fails. Buffers the page or
  // the browser makes (PageArrayBuffer) do not count.
  std::atomic<int> fail_array_buffer_after{-1};
  // Sample frames per sound callback; 0: the request clamped to 64..32768.
  std::atomic<uint32_t> frames_per_buffer{0};
};
Switches& GetSwitches();
// Also lifts a store-full limit.
void ResetSwitches();

// A full store: with bytes >= 0 every write that would take one of the
// store's files past `bytes` bytes fails (EFBIG, as a full disk fails with
// ENOSPC), whichever thread of the module writes it; -1 lifts the limit.
// Made with the process's file size limit (RLIMIT_FSIZE) and SIGXFSZ
// ignored, so the write fails instead of the signal ending the process. A
// file already longer than `bytes` keeps its bytes but cannot grow. The
// limit reaches every regular file this process writes, so a program with
// output of its own keeps that out of the process before setting it (the
// host program hands it to a helper process: its standard output and error
// and the files it saves are never cut). False when the limit cannot be set.
bool SetStoreFullAfter(long long bytes);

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
// Whether the speaker keeps what is played (it does until told otherwise, and
// again after a MainThreadScope resets the browser). A browser whose sound
// nobody will ask for keeps nothing, so a running output costs no memory;
// turning it off also lets go of what was kept.
void KeepSpeakerSound(bool keep);
// With manual pacing: runs `buffers` callbacks of every playing output on the
// calling thread.
void PumpAudio(int buffers);

// An array buffer made by the page or the browser itself (a script's "$ab",
// the copy the page receives), which the failArrayBufferAfter switch leaves
// alone.
pp::VarArrayBuffer PageArrayBuffer(uint32_t size_in_bytes);

// A deep copy of a value, as the page receives it: dictionaries, arrays and
// array buffers are copied, resources shared. Nesting deeper than 64 levels
// (a dictionary that holds itself) is cut off with null.
pp::Var CloneForPage(const pp::Var& value);

// A callback that runs `function` with the result; dropped unrun, it simply
// goes away.
pp::CompletionCallback MakeCallback(std::function<void(int32_t)> function);

// The instance registered under a handle, or null.
pp::Instance* InstanceFor(int32_t pp_instance);

}  // namespace pp_stub

#endif  // PP_STUB_BROWSER_H_
