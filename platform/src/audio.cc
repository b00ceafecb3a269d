#include "ppapi/cpp/audio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "browser_clock.h"
#include "browser_state.h"
#include "ppapi/cpp/audio_config.h"
#include "work_token.h"

namespace pp_stub {

namespace {

constexpr int kSpeakerCapSeconds = 600;
constexpr uint32_t kBytesPerFrame = 4;  // stereo, 16-bit

struct Speaker {
  std::mutex lock;
  std::vector<uint8_t> bytes;
  uint32_t sample_rate = 44100;
  bool keeps = true;  // whether played sound is kept at all
};

Speaker& GetSpeaker() {
  static Speaker speaker;
  return speaker;
}

class AudioImpl;

std::mutex g_manual_lock;
std::vector<std::weak_ptr<AudioImpl>> g_manual_outputs;  // outputs PumpAudio drives

// What the callbacks of one sound output use. The platform thread holds its
// own reference, so an output released from inside its callback stays whole
// until that thread has finished with it.
//
// Callbacks always run on the output's own thread: in real time that thread
// paces itself with steady-clock deadlines; while the browser clock is
// manual it runs one callback whenever AdvanceClock asks (ActAt), under the
// action's token, so that the clock waits for the work the callback posts.
// With the manual pace switch an output gets no thread and runs on
// PumpAudio only.
struct Playback final : Pacer {
  Playback(const pp::AudioConfig& config, PPB_Audio_Callback callback, void* user_data)
      : config(config),
        callback(callback),
        user_data(user_data),
        buffer(size_t{config.sample_frame_count()} * kBytesPerFrame),
        period(double(config.sample_frame_count()) / double(config.sample_rate())) {}

  // Runs one callback if playing; true when it ran. The buffer holds the
  // marker byte, not silence, so that a callback that fills nothing shows.
  bool RunCallback() {
    std::lock_guard<std::mutex> in_callback(callback_lock);
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!playing) return false;
    }
    std::memset(buffer.data(), pp::Audio::kUnfilledByte, buffer.size());
    callback(buffer.data(), static_cast<uint32_t>(buffer.size()), user_data);
    AppendToSpeaker(buffer.data(), buffer.size(), config.sample_rate());
    return true;
  }

  void ThreadMain() {
    using Steady = std::chrono::steady_clock;
    const auto steady_period =
        std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(period));
    Steady::time_point next;
    bool on_schedule = false;  // whether `next` holds a real-time schedule
    std::unique_lock<std::mutex> hold(lock);
    while (!exiting) {
      if (!playing) {
        on_schedule = false;
        wake.wait(hold, [this] { return exiting || playing; });
        continue;
      }
      if (ClockIsManual()) {
        on_schedule = false;
        if (asked > answered) {
          const std::shared_ptr<WorkToken> token = std::move(action_token);
          hold.unlock();
          {
            WorkTokenScope scope(token);
            RunCallback();
          }
          hold.lock();
          ++answered;
          wake.notify_all();
        } else {
          wake.wait(hold);  // ActAt, StopPlayback, release or a change of clock
        }
        continue;
      }
      if (!on_schedule) {
        next = Steady::now();
        on_schedule = true;
      }
      hold.unlock();
      RunCallback();
      hold.lock();
      next += steady_period;
      // After a long stall, restart the schedule instead of catching up.
      if (Steady::now() - next > 4 * steady_period) next = Steady::now();
      wake.wait_until(hold, next, [this] { return exiting || !playing || ClockIsManual(); });
    }
  }

  double NextDue() override {
    std::lock_guard<std::mutex> hold(lock);
    return playing && !exiting && has_thread ? next_due : kNever;
  }

  void ActAt(double due) override {
    std::unique_lock<std::mutex> hold(lock);
    next_due = due + period;
    if (!playing || exiting || !has_thread) return;
    action_token = ActionToken();
    const uint64_t mine = ++asked;
    wake.notify_all();
    wake.wait(hold, [&] { return answered >= mine || !playing || exiting; });
    answered = std::max(answered, mine);  // a stopped output owes nothing
  }

  void ClockModeChanged(bool, double now) override {
    std::lock_guard<std::mutex> hold(lock);
    next_due = now;
    wake.notify_all();
  }

  const pp::AudioConfig config;
  const PPB_Audio_Callback callback;
  void* const user_data;
  std::vector<uint8_t> buffer;
  const double period;  // seconds of sound per buffer
  std::mutex lock;      // everything below
  std::condition_variable wake;
  bool playing = false;
  bool exiting = false;
  bool pumped = false;      // listed for PumpAudio
  bool has_thread = false;  // runs on its own thread
  double next_due = 0.0;    // manual clock: the reading of the next callback
  uint64_t asked = 0;       // manual clock: callbacks asked for and run
  uint64_t answered = 0;
  std::shared_ptr<WorkToken> action_token;  // manual clock: for the callback asked for
  std::mutex callback_lock;                 // held while a callback runs
};

// One sound output. A platform thread calls back once per buffer; with manual
// pacing, PumpAudio calls back instead.
class AudioImpl : public ResourceObject {
 public:
  AudioImpl(const pp::AudioConfig& config, PPB_Audio_Callback callback, void* user_data)
      : playback_(std::make_shared<Playback>(config, callback, user_data)) {
    AddPacer(playback_);
  }

  ~AudioImpl() override {
    {
      std::lock_guard<std::mutex> hold(playback_->lock);
      playback_->exiting = true;
      playback_->playing = false;
    }
    playback_->wake.notify_all();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // released from its own callback: the thread ends by itself
      } else {
        thread_.join();
      }
    }
  }

  void Start(const std::shared_ptr<AudioImpl>& self) {
    std::lock_guard<std::mutex> hold(playback_->lock);
    if (!playback_->playing) playback_->next_due = ClockNow();
    playback_->playing = true;
    if (GetSwitches().manual_audio_pace) {
      if (!playback_->pumped) {  // a resumed output is listed already
        playback_->pumped = true;
        std::lock_guard<std::mutex> hold_manual(g_manual_lock);
        g_manual_outputs.push_back(self);
      }
    } else if (!thread_.joinable()) {
      thread_ = std::thread([playback = playback_] { playback->ThreadMain(); });
      playback_->has_thread = true;
    }
    playback_->wake.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(playback_->lock);
      playback_->playing = false;
    }
    playback_->wake.notify_all();
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return;
    std::lock_guard<std::mutex> wait_for_callback(playback_->callback_lock);
  }

  bool RunCallback() { return playback_->RunCallback(); }

 private:
  const std::shared_ptr<Playback> playback_;
  std::thread thread_;
};

}  // namespace

void AppendToSpeaker(const void* bytes, size_t size, uint32_t sample_rate) {
  Speaker& speaker = GetSpeaker();
  std::lock_guard<std::mutex> hold(speaker.lock);
  speaker.sample_rate = sample_rate;
  if (!speaker.keeps) return;
  const size_t cap = size_t{sample_rate} * kBytesPerFrame * kSpeakerCapSeconds;
  const size_t room = cap > speaker.bytes.size() ? cap - speaker.bytes.size() : 0;
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  speaker.bytes.insert(speaker.bytes.end(), from, from + std::min(size, room));
}

std::vector<uint8_t> SpeakerBytes() {
  Speaker& speaker = GetSpeaker();
  std::lock_guard<std::mutex> hold(speaker.lock);
  return speaker.bytes;
}

uint32_t SpeakerSampleRate() {
  Speaker& speaker = GetSpeaker();
  std::lock_guard<std::mutex> hold(speaker.lock);
  return speaker.sample_rate;
}

void ClearSpeaker() {
  Speaker& speaker = GetSpeaker();
  std::lock_guard<std::mutex> hold(speaker.lock);
  speaker.bytes.clear();
}

void KeepSpeakerSound(bool keep) {
  Speaker& speaker = GetSpeaker();
  std::lock_guard<std::mutex> hold(speaker.lock);
  speaker.keeps = keep;
  if (!keep) speaker.bytes = std::vector<uint8_t>();
}

void ResetAudio() {
  ClearSpeaker();
  KeepSpeakerSound(true);
  std::lock_guard<std::mutex> hold(g_manual_lock);
  g_manual_outputs.clear();
}

void PumpAudio(int buffers) {
  std::vector<std::shared_ptr<AudioImpl>> outputs;
  {
    std::lock_guard<std::mutex> hold(g_manual_lock);
    for (auto& weak : g_manual_outputs) {
      if (auto output = weak.lock()) outputs.push_back(output);
    }
  }
  for (int i = 0; i < buffers; ++i) {
    for (auto& output : outputs) output->RunCallback();
  }
}

}  // namespace pp_stub

namespace pp {

AudioConfig::AudioConfig(const InstanceHandle&, PP_AudioSampleRate sample_rate,
                         uint32_t sample_frame_count) {
  const bool known_rate =
      sample_rate == PP_AUDIOSAMPLERATE_44100 || sample_rate == PP_AUDIOSAMPLERATE_48000;
  if (!known_rate || sample_frame_count < PP_AUDIOMINSAMPLEFRAMECOUNT ||
      sample_frame_count > PP_AUDIOMAXSAMPLEFRAMECOUNT) {
    return;
  }
  sample_rate_ = sample_rate;
  sample_frame_count_ = sample_frame_count;
}

uint32_t AudioConfig::RecommendSampleFrameCount(const InstanceHandle&, PP_AudioSampleRate,
                                                uint32_t requested) {
  const uint32_t setting = pp_stub::GetSwitches().frames_per_buffer;
  if (setting) return setting;
  return std::clamp<uint32_t>(requested, PP_AUDIOMINSAMPLEFRAMECOUNT, PP_AUDIOMAXSAMPLEFRAMECOUNT);
}

PP_AudioSampleRate AudioConfig::RecommendSampleRate(const InstanceHandle&) {
  return PP_AUDIOSAMPLERATE_44100;
}

Audio::Audio(const InstanceHandle&, const AudioConfig& config, PPB_Audio_Callback callback,
             void* user_data)
    : config_(config) {
  if (config.is_null() || !callback || pp_stub::GetSwitches().no_audio) return;
  object_ = std::make_shared<pp_stub::AudioImpl>(config, callback, user_data);
}

bool Audio::StartPlayback() {
  if (is_null()) return false;
  auto impl = std::static_pointer_cast<pp_stub::AudioImpl>(object_);
  impl->Start(impl);
  return true;
}

bool Audio::StopPlayback() {
  if (is_null()) return false;
  static_cast<pp_stub::AudioImpl*>(object_.get())->Stop();
  return true;
}

}  // namespace pp
