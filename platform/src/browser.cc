/*
 * Holds the process-wide state kept outside the graphics, audio and clock modules: the main
 * message loop, the page and console sinks, the switches and their countdowns, the persistent
 * directory and the table of instances. MainThreadScope makes the thread that builds it the main
 * thread and returns every module to its defaults, so each scope starts fresh. The Run functions
 * drive that loop and must be called on that thread. Values sent to the page are deep-copied
 * first.
 */
#include "pp_stub/browser.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "browser_clock.h"
#include "browser_state.h"
#include "check.h"
#include "message_loop_impl.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"

namespace pp_stub {

namespace {

// Each sink has its own lock, held while it runs so that deliveries keep
// their call order.
struct Sinks {
  std::mutex page_lock;
  std::function<void(const pp::Var&)> page;
  std::mutex console_lock;
  std::function<void(PP_LogLevel, const std::string&)> console;
};

Sinks& GetSinks() {
  static Sinks sinks;
  return sinks;
}

std::mutex g_root_lock;
std::string g_persistent_root;

std::mutex g_instances_lock;
// Not owning: a pointer is only handed out while its id is registered, and registering an id twice
// replaces the earlier pointer.
std::map<int32_t, pp::Instance*> g_instances;

std::atomic<bool> g_scope_active{false};

// Dictionaries, arrays and array buffers are rebuilt so the page never shares a container or
// buffer with the module. Depth counts from 0 at the top value, and a value at depth 65 becomes
// null, which also ends a cyclic structure.
pp::Var Clone(const pp::Var& value, int depth) {
  if (depth > 64) return pp::Var(pp::Var::Null());
  if (value.is_dictionary()) {
    pp::VarDictionary source(value), copy;
    pp::VarArray keys = source.GetKeys();
    for (uint32_t i = 0; i < keys.GetLength(); ++i) {
      copy.Set(keys.Get(i), Clone(source.Get(keys.Get(i)), depth + 1));
    }
    return copy;
  }
  if (value.is_array()) {
    pp::VarArray source(value), copy;
    const uint32_t length = source.GetLength();
    copy.SetLength(length);
    for (uint32_t i = 0; i < length; ++i) copy.Set(i, Clone(source.Get(i), depth + 1));
    return copy;
  }
  if (value.is_array_buffer()) {
    pp::VarArrayBuffer source(value);
    pp::VarArrayBuffer copy = PageArrayBuffer(source.ByteLength());
    const void* from = source.Map();
    void* to = copy.Map();
    if (from && to && source.ByteLength()) std::memcpy(to, from, source.ByteLength());
    source.Unmap();
    copy.Unmap();
    return copy;
  }
  return value;  // simple values; strings are immutable; resources are shared
}

// A countdown switch: takes one from a positive count and returns the count
// as it was (0 or below: left as it is).
int CountDown(std::atomic<int>& count) {
  int current = count.load();
  while (current > 0) {
    if (count.compare_exchange_weak(current, current - 1)) break;
  }
  return current;
}

}  // namespace

MainThreadScope::MainThreadScope() {
  // Only one scope may exist at a time; a second one, nested or on another thread, aborts here.
  PP_STUB_CHECK(!g_scope_active.exchange(true));
  auto loop = std::make_shared<MessageLoopImpl>();
  // The building thread becomes the main thread: IsMainThread asks whether this loop is attached
  // to the calling thread.
  PP_STUB_CHECK(loop->AttachToCurrentThread(loop) == 0);
  SetMainLoop(loop);
  {
    SetPageSink(nullptr);
    SetConsoleSink(nullptr);
  }
  // Nothing set in an earlier scope carries into this one; ResetSwitches also puts back the file
  // size limit.
  ResetSwitches();
  ResetMounts();
  ResetGraphics();
  ResetAudio();
  ResetTracks();
  ResetClock();
}

MainThreadScope::~MainThreadScope() {
  std::shared_ptr<MessageLoopImpl> loop = MainLoop();
  // The flag is freed last, so a new scope cannot start while the old loop is still attached.
  loop->Destroy();
  loop->DetachFromCurrentThread();
  SetMainLoop(nullptr);
  ResetGraphics();
  g_scope_active = false;
}

bool IsMainThread() {
  std::shared_ptr<MessageLoopImpl> loop = MainLoop();
  return loop && loop->IsAttachedToCurrentThread();
}

int RunUntilIdle() {
  std::shared_ptr<MessageLoopImpl> loop = MainLoop();
  PP_STUB_CHECK(loop && loop->IsAttachedToCurrentThread());
  int count = 0;
  while (loop->RunOne(MessageLoopImpl::Clock::now())) ++count;
  return count;
}

void RunFor(int milliseconds) {
  std::shared_ptr<MessageLoopImpl> loop = MainLoop();
  PP_STUB_CHECK(loop && loop->IsAttachedToCurrentThread());
  const auto end = MessageLoopImpl::Clock::now() + std::chrono::milliseconds(milliseconds);
  while (MessageLoopImpl::Clock::now() < end) loop->RunOne(end);
}

bool RunUntil(const std::function<bool()>& done, int timeout_ms) {
  std::shared_ptr<MessageLoopImpl> loop = MainLoop();
  PP_STUB_CHECK(loop && loop->IsAttachedToCurrentThread());
  const auto end = MessageLoopImpl::Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    const auto now = MessageLoopImpl::Clock::now();
    // At the deadline done() is asked once more, so a condition met by the last task still counts;
    // RunOne gets at most one millisecond so done() is rechecked often.
    if (now >= end) return done();
    loop->RunOne(std::min(end, now + std::chrono::milliseconds(1)));
  }
  return true;
}

void SetPageSink(std::function<void(const pp::Var&)> sink) {
  Sinks& sinks = GetSinks();
  std::lock_guard<std::mutex> hold(sinks.page_lock);
  sinks.page = std::move(sink);
}

void SetConsoleSink(std::function<void(PP_LogLevel, const std::string&)> sink) {
  Sinks& sinks = GetSinks();
  std::lock_guard<std::mutex> hold(sinks.console_lock);
  sinks.console = std::move(sink);
}

void DeliverToPage(const pp::Var& value) {
  pp::Var copy = CloneForPage(value);
  Sinks& sinks = GetSinks();
  std::lock_guard<std::mutex> hold(sinks.page_lock);
  if (sinks.page) sinks.page(copy);
}

void DeliverToConsole(PP_LogLevel level, const std::string& text) {
  Sinks& sinks = GetSinks();
  std::lock_guard<std::mutex> hold(sinks.console_lock);
  if (sinks.console) {
    sinks.console(level, text);
  } else {
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text.c_str());
  }
}

const char* LogLevelName(PP_LogLevel level) {
  switch (level) {
    case PP_LOGLEVEL_TIP: return "tip";
    case PP_LOGLEVEL_LOG: return "log";
    case PP_LOGLEVEL_WARNING: return "warning";
    case PP_LOGLEVEL_ERROR: return "error";
  }
  return "log";
}

Switches& GetSwitches() {
  static Switches switches;
  return switches;
}

void ResetSwitches() {
  Switches& s = GetSwitches();
  s.fail_mount = false;
  s.fail_bind = false;
  s.no_audio = false;
  s.manual_audio_pace = false;
  s.fail_thread_start = 0;
  s.fail_array_buffer_after = -1;
  s.frames_per_buffer = 0;
  SetStoreFullAfter(-1);
}

// The first call saves the limit in force. A negative count puts it back; any other count becomes
// the soft limit, capped at the hard limit, so asking for 10 GB under a 1 GB hard limit sets 1 GB.
bool SetStoreFullAfter(long long bytes) {
  static std::mutex lock;
  static bool saved = false;
  static struct rlimit original;
  std::lock_guard<std::mutex> hold(lock);
  if (!saved) {
    if (getrlimit(RLIMIT_FSIZE, &original) != 0) return false;
    saved = true;
  }
  if (bytes < 0) return setrlimit(RLIMIT_FSIZE, &original) == 0;
  // Past the limit the kernel sends SIGXFSZ, which would end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = original;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (original.rlim_max != RLIM_INFINITY && limit.rlim_cur > original.rlim_max)
    limit.rlim_cur = original.rlim_max;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// With fail_array_buffer_after at 2, the count goes 2, 1, 0, so two buffers are allowed and every
// later one is refused because CountDown leaves 0 in place; at -1 every buffer is allowed.
bool ArrayBufferAllowed() { return CountDown(GetSwitches().fail_array_buffer_after) != 0; }

// With fail_thread_start at 3, the calls see 3, 2 and 1, so only the third start fails and later
// ones see 0.
bool ConsumeThreadStartFailure() { return CountDown(GetSwitches().fail_thread_start) == 1; }

void SetPersistentRoot(const std::string& directory) {
  std::lock_guard<std::mutex> hold(g_root_lock);
  g_persistent_root = directory;
}

// A directory set by SetPersistentRoot wins over the environment variable; with neither, the
// result is empty.
std::string PersistentRoot() {
  {
    std::lock_guard<std::mutex> hold(g_root_lock);
    if (!g_persistent_root.empty()) return g_persistent_root;
  }
  const char* from_environment = std::getenv("VANTLE_PERSISTENT_DIR");
  return from_environment ? from_environment : "";
}

pp::Var CloneForPage(const pp::Var& value) { return Clone(value, 0); }

pp::CompletionCallback MakeCallback(std::function<void(int32_t)> function) {
  // The function sits in a shared_ptr handed over as the owner, so the raw user_data pointer stays
  // valid while any copy of the callback exists.
  auto owner = std::make_shared<std::function<void(int32_t)>>(std::move(function));
  auto thunk = [](void* user_data, int32_t result) {
    (*static_cast<std::function<void(int32_t)>*>(user_data))(result);
  };
  return pp::CompletionCallback(thunk, owner.get(), PP_COMPLETIONCALLBACK_FLAG_NONE, owner);
}

void RegisterInstance(int32_t pp_instance, pp::Instance* instance) {
  std::lock_guard<std::mutex> hold(g_instances_lock);
  g_instances[pp_instance] = instance;
}

void UnregisterInstance(int32_t pp_instance) {
  std::lock_guard<std::mutex> hold(g_instances_lock);
  g_instances.erase(pp_instance);
}

pp::Instance* InstanceFor(int32_t pp_instance) {
  std::lock_guard<std::mutex> hold(g_instances_lock);
  auto it = g_instances.find(pp_instance);
  return it == g_instances.end() ? nullptr : it->second;
}

}  // namespace pp_stub
