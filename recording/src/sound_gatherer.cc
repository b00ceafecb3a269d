/*
 * Collects placed sound and silence in one accumulator and writes it out in blocks through
 * HandOver, which is told by KeepFrom where to stop so that a tail stays behind. Gather fills the
 * accumulator and hands over first when the next piece would not fit; HandOverIfWaited flushes by
 * time, and Finish flushes at the end. silenceRuns, fadeInFrom and waitingSince are positions or
 * times tied to the accumulator, and every hand-over shifts or resets them.
 */
#include "sound_gatherer.h"

#include <algorithm>

#include "audio_buffer.h"
#include "audio_utils.h"
#include "module/timerx.h"
#include "sdk_util/scoped_ref.h"

namespace {

void KeepFirstFailure(Result* first, const Result& r) {
  // Code 0 is read as no failure yet, so only the first failure is kept.
  if (first->code == 0) *first = r;
}

}  // namespace

SoundGatherer::SoundGatherer(int capacity, int channels,
                             const boost::shared_ptr<AudioWriterInterface>& writer)
    : accumulator(capacity, channels), writer(writer) {}

Result SoundGatherer::AddSound(const short* samples, int64_t frames, int sourceChannels) {
  return Gather(samples, frames, sourceChannels, false);
}

Result SoundGatherer::AddSilence(int64_t frames, bool gap) {
  return Gather(nullptr, frames, accumulator.channelCount, gap);
}

Result SoundGatherer::Gather(const short* samples, int64_t frames, int sourceChannels, bool gap) {
  Result first;
  while (frames > 0) {
    // A buffer goes over in one piece when it fits; silence fills up.
    if (accumulator.frameCount > 0 &&
        (accumulator.free_frames() == 0 || (samples && accumulator.free_frames() < frames))) {
      // The hand-over must leave room for the whole buffer, capped at capacity. Example: capacity
      // 4096, 4000 frames held, the latest gap at 3500 gives a 500-frame tail; a 1000-frame buffer
      // fits beside it, so 3500 frames are written.
      const int room = static_cast<int>(std::min<int64_t>(frames, accumulator.capacity));
      KeepFirstFailure(&first, HandOver(KeepFrom(room)));
    }
    const int at = accumulator.frameCount;
    // After that hand-over, sound up to capacity fits whole; a larger buffer goes over in several
    // blocks, and silence fills whatever room there is.
    const int n = static_cast<int>(std::min<int64_t>(frames, accumulator.free_frames()));
    const int added = samples ? accumulator.AddPCMSamples_16(samples, n, sourceChannels)
                              : accumulator.AddSilence(n);
    if (added == 0) break;  // a channel count the accumulator cannot take
    // The wait for HandOverIfWaited starts with the first frame added since the last hand-over.
    if (waitingSince < 0) waitingSince = TimerX::ticks();
    if (samples && !soundBegun) {
      soundBegun = true;
      // The fade-in starts where the first real sound lands, not over the lead silence before it.
      fadeInFrom = at;
    }
    // Runs are pushed in order, so the latest gap is always silenceRuns.back().
    if (gap) silenceRuns.push_back({at, added});
    // The source is interleaved, so it advances by frames times channels.
    if (samples) samples += int64_t(added) * sourceChannels;
    frames -= added;
  }
  return first;
}

Result SoundGatherer::HandOverIfWaited() {
  // Nothing added since the last hand-over (-1), or it has not yet waited kWaitSeconds.
  if (waitingSince < 0 || TimerX::ticks() - waitingSince < kWaitSeconds) return Result();
  // KeepFrom(0) still keeps back the fade tail and a short latest gap.
  return HandOver(KeepFrom(0));
}

Result SoundGatherer::Finish() {
  // With fewer than kFadeFrames left, the fade covers all of them: 100 frames fade over 100.
  const int fade = std::min(kFadeFrames, static_cast<int>(accumulator.frameCount));
  AudioUtils::FadeOut(
      AudioUtils::OffsetChannelPtrs(accumulator.channelData, accumulator.frameCount - fade), fade);
  return HandOver(accumulator.frameCount);
}

int SoundGatherer::KeepFrom(int room) const {
  const int count = accumulator.frameCount;
  const int fadeTail = std::min(kFadeFrames, count);
  int tail = fadeTail;
  // The latest gap and the sound after it are kept back only up to a quarter of capacity, which is
  // 1024 frames of 4096.
  if (!silenceRuns.empty() && count - silenceRuns.back().at <= accumulator.capacity / 4) {
    tail = std::max(tail, count - silenceRuns.back().at);
  }
  // When that tail leaves no room, only the fade tail is kept, or nothing when even that does not
  // fit.
  if (tail + room > accumulator.capacity)
    tail = fadeTail + room > accumulator.capacity ? 0 : fadeTail;
  return count - tail;
}

Result SoundGatherer::HandOver(int keepFrom) {
  Result r;
  if (keepFrom > 0) {
    // The fade-in is applied when the sound's start is written, then cleared, so it is applied
    // once only.
    if (fadeInFrom >= 0 && fadeInFrom < keepFrom) {
      // Over the fade's length, or what there is of the sound where it is
      // shorter: at the end, or when no tail could be kept back.
      AudioUtils::FadeIn(AudioUtils::OffsetChannelPtrs(accumulator.channelData, fadeInFrom),
                         std::min(kFadeFrames, accumulator.frameCount - fadeInFrom));
      fadeInFrom = -1;
    }
    sdk_util::ScopedRef<RawPointerAudioBuffer> block(
        new RawPointerAudioBuffer(keepFrom, accumulator.channelData));
    r = writer->WriteBuffer(*block);
  }
  // The kept frames move to the front, so every stored position drops by keepFrom.
  accumulator.RemoveFrames(0, keepFrom);
  if (fadeInFrom >= 0) fadeInFrom -= keepFrom;
  std::vector<SilenceRun> kept;
  for (const SilenceRun& run : silenceRuns) {
    const int end = run.at + run.frames;
    // Runs that were written are dropped, and a cut run keeps only its kept part: a run at 900 of
    // 200 frames, with keepFrom 1000, becomes a run at 0 of 100 frames.
    if (end > keepFrom)
      kept.push_back({std::max(run.at, keepFrom) - keepFrom, end - std::max(run.at, keepFrom)});
  }
  silenceRuns.swap(kept);
  // The tail kept back waits for what comes after it.
  waitingSince = -1.0;
  return r;
}

int64_t SoundGatherer::TakeBack(int64_t frames) {
  int64_t left = frames;
  // Only gap silence still in the accumulator can be taken back.
  while (left > 0 && !silenceRuns.empty()) {
    SilenceRun& run = silenceRuns.back();
    const int n = static_cast<int>(std::min<int64_t>(left, run.frames));
    // Only sound gathered after it moves up, no later run.
    accumulator.RemoveFrames(run.at + run.frames - n, n);
    run.frames -= n;
    left -= n;
    if (run.frames == 0) silenceRuns.pop_back();
  }
  // Returns less than asked when the runs run out.
  return frames - left;
}

int64_t SoundGatherer::takeable() const {
  int64_t frames = 0;
  for (const SilenceRun& run : silenceRuns) frames += run.frames;
  return frames;
}
