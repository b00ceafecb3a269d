// The carriers between sources and writers: sample conversions and fades,
// the accumulator, the pixel-buffer pools and the page's sound buffers.
#include <stdint.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "accumulating_audio_buffer.h"
#include "audio_buffer.h"
#include "audio_utils.h"
#include "buffer_pool.h"
#include "sdk_util/scoped_ref.h"

namespace {

// Samples are scaled by 1/32767. So 32767 gives exactly 1.0, and -32768 gives slightly below -1,
// namely -1.000030517578125.
TEST(AudioUtilsTest, SixteenBitSamplesScaleByOneOver32767) {
  const short in[] = {-32768, 0, 32767, 16384};
  float out[4];
  AudioUtils::PCMToFloat_Mono_16(in, out, 4);
  EXPECT_EQ(out[0], -1.000030517578125f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_EQ(out[3], static_cast<float>(16384 * (1.0 / 32767)));

  // Stereo input is interleaved left then right, so the second frame is (32767, -32768).
  const short pairs[] = {1, -1, 32767, -32768};
  float left[2], right[2];
  AudioUtils::PCMToFloat_Stereo_16(pairs, left, right, 2);
  EXPECT_EQ(left[1], 1.0f);
  EXPECT_EQ(right[1], -1.000030517578125f);
}

// Gains read back from a ramp over all-ones channels.
std::vector<float> Ramp(bool in, int frames, int length) {
  // Both channels start at gain 1, so the values read back are the ramp's gains.
  std::vector<float> left(length, 1.0f), right(length, 1.0f);
  if (in) {
    AudioUtils::FadeIn({left.data(), right.data()}, frames);
  } else {
    AudioUtils::FadeOut({left.data(), right.data()}, frames);
  }
  // The fade must apply the same gains to each channel.
  EXPECT_EQ(left, right);
  return left;
}

// The fade-in gain at frame i is i/(frames-1): 0 at frame 0, 128/255 ≈ 0.50196 at frame 128, and 1
// at frame 255. Fade-out runs the same ramp downward. With 3 frames the gains are 1, 0.5 and 0.
TEST(AudioUtilsTest, FadesRampOverTheirFramesAndStayInsideThem) {
  const std::vector<float> in = Ramp(true, 256, 300);
  EXPECT_EQ(in[0], 0.0f);
  EXPECT_FLOAT_EQ(in[128], 0.501960813999176f);
  EXPECT_EQ(in[255], 1.0f);
  EXPECT_EQ(in[256], 1.0f);  // beyond the ramp: untouched

  const std::vector<float> out = Ramp(false, 256, 256);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[255], 0.0f);

  // Short stretches ramp over what there is; one frame or none has no ramp.
  const std::vector<float> short_out = Ramp(false, 3, 3);
  EXPECT_EQ(short_out, (std::vector<float>{1.0f, 0.5f, 0.0f}));
  EXPECT_EQ(Ramp(true, 1, 1), std::vector<float>{1.0f});
  EXPECT_EQ(Ramp(true, 0, 1), std::vector<float>{1.0f});
}

// The capacity is 16384 frames. AddPCMSamples_16 returns how many frames it took: 16384 of 20000,
// then 0 once full. Reset clears both the frame count and the samples.
TEST(AccumulatingAudioBufferTest, TakesUpToItsCapacityAndResetsToSilence) {
  AccumulatingAudioBuffer accumulator(16384, 2);
  EXPECT_EQ(accumulator.channelData[0][100], 0.0f);  // silent from the start
  std::vector<short> samples(20000 * 2, 32767);
  EXPECT_EQ(accumulator.AddPCMSamples_16(samples.data(), 20000), 16384);
  EXPECT_EQ(accumulator.AddPCMSamples_16(samples.data(), 20000), 0);
  EXPECT_EQ(accumulator.channelData[1][16383], 1.0f);
  accumulator.Reset();
  EXPECT_EQ(accumulator.frameCount, 0);
  EXPECT_EQ(accumulator.channelData[1][16383], 0.0f);
}

// The third argument is the source channel count. Mono is copied into both channels. Stereo into
// one channel is averaged: (100+300)/2 = 200, and (-32768-32768)/2 gives -1.00003. A six-channel
// accumulator fed through the two-argument call takes no frames.
TEST(AccumulatingAudioBufferTest, MixesAnotherChannelCountInsteadOfMisreadingIt) {
  const short mono[] = {100, -200};
  AccumulatingAudioBuffer stereo(8, 2);
  EXPECT_EQ(stereo.AddPCMSamples_16(mono, 2, 1), 2);
  EXPECT_EQ(stereo.channelData[0][1], stereo.channelData[1][1]);
  EXPECT_EQ(stereo.channelData[1][1], static_cast<float>(-200 * (1.0 / 32767)));

  const short pairs[] = {100, 300, -32768, -32768};
  AccumulatingAudioBuffer one(8, 1);
  EXPECT_EQ(one.AddPCMSamples_16(pairs, 2, 2), 2);
  EXPECT_EQ(one.channelData[0][0], static_cast<float>(200 * (1.0 / 32767)));
  EXPECT_EQ(one.channelData[0][1], -1.000030517578125f);

  AccumulatingAudioBuffer six(8, 6);
  EXPECT_EQ(six.AddPCMSamples_16(pairs, 2), 0);
}

// The pool starts with two free buffers of 64 elements and grows on the third take. Buffers come
// back through BufferRef destruction (c's ref dies last) and through Reclaim. Takes follow the
// return order, first in, first out.
TEST(BufferPoolTest, GrowsWhenShortAndHandsBuffersOutInTheOrderTheyCameBack) {
  BufferPool<unsigned char> pool(64);
  EXPECT_EQ(pool.FreeCount(), 2u);
  unsigned char* a = pool.TakeBuffer();
  unsigned char* b = pool.TakeBuffer();
  unsigned char* c = pool.TakeBuffer();
  {
    BufferRef<unsigned char> back_c(&pool, c);
    BufferRef<unsigned char> back_a(&pool, a);
  }  // a goes back first (reverse destruction), then c
  pool.Reclaim(b);
  EXPECT_EQ(pool.FreeCount(), 3u);
  EXPECT_EQ(pool.TakeBuffer(), a);
  EXPECT_EQ(pool.TakeBuffer(), c);
  EXPECT_EQ(pool.TakeBuffer(), b);
  pool.Reclaim(a);
  pool.Reclaim(b);
  pool.Reclaim(c);
}

// Each channel's frame count is its byte length over 4: 4096 bytes give 1024 frames. channelData
// stays empty until MapChannelData fills it with each channel's mapped pointer.
TEST(VarArrayAudioBufferTest, CountsFramesFromTheFirstChannelAndMapsOnRequest) {
  std::vector<pp::VarArrayBuffer> channels{pp::VarArrayBuffer(4096), pp::VarArrayBuffer(4096)};
  sdk_util::ScopedRef<VarArrayAudioBuffer> buffer(new VarArrayAudioBuffer(channels));
  EXPECT_EQ(buffer->frames, 1024);
  EXPECT_EQ(buffer->channelCount, 2);
  EXPECT_TRUE(buffer->channelData.empty());
  buffer->MapChannelData();
  ASSERT_EQ(buffer->channelData.size(), 2u);
  EXPECT_EQ(buffer->channelData[1], channels[1].Map());
}

}  // namespace
