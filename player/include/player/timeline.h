// The player's clock and conductor: keeps the playback position, decides
// which frame the picture shows and asks the playback thread for it, keeps
// the sound output's ring filled a second ahead of what the device played,
// and reports position, end of playback and load results to its listener.
#ifndef PLAYER_TIMELINE_H_
#define PLAYER_TIMELINE_H_

#include <stdint.h>

#include <mutex>
#include <string>
#include <thread>

#include "module/bitmap_32.h"
#include "module/error_code.h"
#include "module/thread_check.h"
#include "player/audio_device.h"
#include "player/playback_thread.h"
#include "ppapi/utility/completion_callback_factory.h"
#include "ppapi/utility/threading/lock.h"

// How the player reports to its owner. MediaLoaded and MediaLoadError come
// on the playback thread, PositionUpdated and Ended on the main thread.
class MediaStatusListenerInterface {
 public:
  virtual void MediaLoaded(const MediaInfo& info) = 0;
  virtual void MediaLoadError(Result result) = 0;
  virtual void PositionUpdated(double position) = 0;
  virtual void Ended() = 0;

 protected:
  ~MediaStatusListenerInterface() = default;
};

class Timeline : public AudioDeviceObserverInterface,
                 public AudioSampleReceiverInterface,
                 public MediaInfoReceiverInterface {
 public:
  // 44100 Hz x 2 channels x 2 bytes.
  static constexpr uint64_t kBytesPerSecond = 176400;
  // A tenth of a second, in whole groups of four sample frames.
  static constexpr uint32_t kRequestBytes = 17648;

  // Registers as the device's observer and starts the playback thread. The
  // listener may be null.
  Timeline(MediaStatusListenerInterface* listener, AudioDevice& device);
  // Withdraws from the device, stops the playback thread, then drops the
  // fills still queued for the main loop.
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Whether the playback thread started: without it nothing loads, decodes
  // or sounds.
  bool running() const { return playbackRunning; }

  // Main thread.
  void Load(const std::string& name);
  // Starts the clock and the sound; changes nothing while playing.
  void Play();
  void Pause();
  // A negative (or not a number) time is refused and changes nothing.
  Result Seek(double seconds);
  // Reports the position while playing (and the end, which pauses), then
  // asks for the frame of the position. Run on every paint and grab.
  void UpdateFrame();
  // UpdateFrame, then the latest decoded frame into `target`; false when
  // nothing was drawn.
  bool Draw(Bitmap32& target);
  // UpdateFrame, then a frame of that size to the callback, on the playback
  // thread.
  void GrabFrame(int width, int height, FrameCallbackInterface* callback);
  MediaInfo media_info();
  // Seconds, at most the duration.
  double CurrentPosition();

  // Audio thread.
  void OnAudioDeviceReadPosChanged() override;
  // Playback thread.
  void ReceiveAudio(uint64_t position, uint32_t size, const uint8_t* data) override;
  void MediaInfoLoaded(const MediaInfo& info) override;
  void MediaLoadError(Result result) override;

 private:
  // With clockLock held: the position at clock reading `now`, and at the
  // current reading; FrameAtLocked only while the recording has frames.
  double PositionAtLocked(double now) const;
  double CurrentPositionLocked() const;
  int FrameAtLocked(double position) const;
  // While playing: reports the position, and at the end the end (which
  // pauses).
  void ReportPosition();
  // Asks the playback thread for the frame of the current position, if the
  // recording has frames. Returns the frame a grab asked for now shows:
  // that one, or PlaybackThread::kLatestFrame when there is none or a load
  // on its way may replace the recording before the grab runs.
  int RequestCurrentFrame();
  // Re-bases the sound: silences the ring, forgets every request made
  // before, and starts the new sound at the device's next buffer with the
  // position the clock shows when that buffer sounds.
  void UpdateAudioPosition();
  // Asks for the next chunk when none is on its way and the ring holds less
  // than a second ahead of the device; with one on its way, fills again once
  // it has come.
  void FillAudioBuffer(bool force);
  void RequestFillAudioBuffer();
  void DoFillAudioBuffer(int32_t);
  // On the playback thread, after the request that was on its way (the
  // `awaited`-th) has been answered.
  void DoFillAfterChunk(int32_t, uint64_t awaited);

  pp::Lock clockLock;
  double clockPosition = 0;
  double clockDuration = 0;
  bool playing = false;
  double anchor = 0;
  AudioDevice& audioDevice;
  MediaInfo mediaInfo;
  // Loads asked for and not yet answered (guarded by clockLock).
  int loadsOnTheirWay = 0;
  uint64_t audioBase = 0;
  uint64_t mediaBase = 0;
  uint64_t requestedBytes = 0;
  // The one request on its way, if any: only its chunk is taken, so a chunk
  // asked for before a re-basing (or asked for twice) never lands.
  bool requestInFlight = false;
  uint64_t inFlightPosition = 0;
  // Requests made so far, and whether a fill waits on the playback thread
  // for the one on its way.
  uint64_t requestCount = 0;
  bool followUpQueued = false;
  MediaStatusListenerInterface* listener;
  PlaybackThread playbackThread;
  bool playbackRunning = false;
  pp::CompletionCallbackFactory<Timeline, pp::ThreadSafeThreadTraits> factory;
  std::mutex audioLock;
  // The thread that built the timeline (the main thread), and the one that
  // reports loads. Sound chunks are not checked: a chunk is taken only when
  // it is the one asked for, whoever hands it over.
  ThreadCheck mainThread{std::this_thread::get_id()};
  ThreadCheck playbackThreadCheck;
};

#endif  // PLAYER_TIMELINE_H_
