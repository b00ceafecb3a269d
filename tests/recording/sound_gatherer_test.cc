// What a track's gathered sound becomes at the audio writer: the blocks it
// goes over in (when full, when it has waited, at the end), the sound and
// silence they hold after gap silence was taken back, and the fades at the
// sound's first frame and the recording's last, also where a hand-over by
// time came between.
#include "sound_gatherer.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "audio_buffer.h"
#include "support/module_clock.h"
#include "support/settable_clock.h"

namespace {

// The blocks written, and channel 0 of all they held.
class BlockRecorder : public AudioWriterInterface {
 public:
  Result Init() override { return Result(); }
  Result WriteBuffer(AudioBuffer& buffer) override {
    blocks.push_back(buffer.frames);
    samples.insert(samples.end(), buffer.channelData[0], buffer.channelData[0] + buffer.frames);
    return Result();
  }
  Result WriteSilence(int64_t) override { return Result(); }
  Result Finalize() override { return Result(); }

  std::vector<int> blocks;
  std::vector<float> samples;
};

constexpr int kCapacity = 4096;  // a quarter of it: 1024
constexpr short kLevel = 16384;
constexpr float kFull = float(kLevel * (1.0 / 32767));

enum Kind { kSound, kLead, kGap, kTakeBack, kWait, kFinish };

struct Op {
  Kind kind;
  double amount = 0;  // frames; seconds for kWait
  int64_t found = 0;  // kTakeBack: the frames it takes
};

// A stretch of what was written: `frames` of sound, or of silence.
struct Stretch {
  bool sound;
  int frames;
};

TEST(SoundGathererTest, SoundGoesOverWholeInBlocksAndFaded) {
  const struct {
    const char* name;
    std::vector<Op> ops;
    std::vector<int> blocks;
    std::vector<Stretch> written;
  } cases[] = {
      {"a buffer goes over in one piece, when the next does not fit all but the fade's tail",
       {{kSound, 3000}, {kSound, 3000}, {kFinish}},
       {2744, 3256},
       {{true, 6000}}},
      {"what has waited goes over but the fade's tail, which the end fades out",
       {{kSound, 1000}, {kWait, 0.25}, {kFinish}},
       {744, 256},
       {{true, 1000}}},
      {"what has not waited long enough stays",
       {{kSound, 1000}, {kWait, 0.2}, {kFinish}},
       {1000},
       {{true, 1000}}},
      {"the latest gap silence and what follows stay for an overlap to take back",
       {{kSound, 1000},
        {kGap, 14},
        {kSound, 480},
        {kWait, 0.25},
        {kTakeBack, 14, 14},
        {kSound, 480},
        {kFinish}},
       {1000, 960},
       {{true, 1960}}},
      {"gap silence more than a quarter of the capacity back goes over with the rest",
       {{kSound, 100}, {kGap, 14}, {kSound, 1100}, {kWait, 0.25}, {kTakeBack, 14, 0}, {kFinish}},
       {958, 256},
       {{true, 100}, {false, 14}, {true, 1100}}},
      {"the latest silence is taken back first",
       {{kSound, 300},
        {kGap, 10},
        {kSound, 300},
        {kGap, 5},
        {kSound, 300},
        {kTakeBack, 8, 8},
        {kFinish}},
       {907},
       {{true, 300}, {false, 7}, {true, 600}}},
      {"the sound fades in from its first frame, after the silence before it",
       {{kLead, 100}, {kSound, 1000}, {kFinish}},
       {1100},
       {{false, 100}, {true, 1000}}},
      {"a buffer longer than the accumulator is split",
       {{kSound, 5000}, {kFinish}},
       {3840, 1160},
       {{true, 5000}}},
      {"a long gap fills the accumulator with silence",
       {{kSound, 1000}, {kGap, 5000}, {kSound, 300}, {kFinish}},
       {3840, 2460},
       {{true, 1000}, {false, 5000}, {true, 300}}},
  };
  const std::vector<short> level(kCapacity + 1000, kLevel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantle_test::ModuleClockScope clock(100.0);
    const auto writer = boost::make_shared<BlockRecorder>();
    SoundGatherer gatherer(kCapacity, 1, writer);
    for (const Op& op : c.ops) {
      const int frames = static_cast<int>(op.amount);
      switch (op.kind) {
        case kSound: ASSERT_EQ(gatherer.AddSound(level.data(), frames, 1).code, 0); break;
        case kLead: ASSERT_EQ(gatherer.AddSilence(frames, false).code, 0); break;
        case kGap: ASSERT_EQ(gatherer.AddSilence(frames, true).code, 0); break;
        case kTakeBack: EXPECT_EQ(gatherer.TakeBack(frames), op.found); break;
        case kWait:
          vantle_test::SettableClock::Advance(op.amount);
          ASSERT_EQ(gatherer.HandOverIfWaited().code, 0);
          break;
        case kFinish: ASSERT_EQ(gatherer.Finish().code, 0); break;
      }
    }
    EXPECT_EQ(writer->blocks, c.blocks);

    // Silence is 0; the sound is whole between its fades, which take it
    // from 0 at its first frame to full over 256 frames, and back to 0 at
    // its last (every case's sound begins and ends with more than that).
    std::vector<bool> sound;
    for (const Stretch& stretch : c.written)
      sound.insert(sound.end(), stretch.frames, stretch.sound);
    const std::vector<float>& out = writer->samples;
    ASSERT_EQ(out.size(), sound.size());
    const size_t first = size_t(std::find(sound.begin(), sound.end(), true) - sound.begin());
    const size_t last =
        sound.size() - 1 - size_t(std::find(sound.rbegin(), sound.rend(), true) - sound.rbegin());
    for (size_t i = 0; i < out.size(); ++i) {
      if (!sound[i] || i == first || i == last) {
        ASSERT_EQ(out[i], 0.0f) << "frame " << i;
      } else {
        ASSERT_GT(out[i], 0.0f) << "frame " << i;
      }
    }
    EXPECT_FLOAT_EQ(out[first + SoundGatherer::kFadeFrames - 1], kFull);
    EXPECT_FLOAT_EQ(out[last + 1 - SoundGatherer::kFadeFrames], kFull);
  }
}

}  // namespace
