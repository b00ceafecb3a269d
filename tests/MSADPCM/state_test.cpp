#include <gtest/gtest.h>

#include <algorithm>

#include "State.h"

namespace {

using MSADPCM::State;

TEST(State, ProcessNibble) {
  struct Case {
    int iDelta, sample1, sample2, predictor, code;
    int expectedSample, expectedIDelta;
  } const cases[] = {
      {16, 0, 0, 0, 8, -128, 48},               // -8 x 16; the step triples
      {100, 0, 0, 0, 0, 0, 89},                 // 230 x 100 / 256
      {16, 0, 0, 0, 0, 0, 16},                  // 14 is raised to the minimum
      {30000, 30000, 0, 0, 7, 32767, 71953},    // clamped above
      {30000, -30000, 0, 0, 8, -32768, 90000},  // clamped below
      {100, -1, 0, 5, 0, -2, 89},               // -460 >> 8 rounds towards minus infinity
      {20, 100, 50, 1, 3, 210, 17},             // 2 x 100 - 50 + 3 x 20
      {16, 1000, 2000, 6, 15, -298, 16},        // (392000 - 464000) >> 8 = -282, then -1 x 16
      {40, 1000, 2000, 2, 9, -280, 95},         // predictor (0, 0); -7 x 40; 614 x 40 / 256
      {-5, 10, 0, 0, 1, 5, 16},                 // a negative step from a damaged header
      {0, 10, 0, 0, 7, 10, 16},                 // a zero step
      {900000, 0, 0, 0, 8, -32768, 2700000},
      {1000000, 0, 0, 0, 8, -32768, 2796202},  // capped
      {2796202, 0, 0, 0, 8, -32768, 2796202},
      {2796202, 0, 0, 0, 0, 0, 2512212},  // 230 x the cap / 256
  };
  for (const Case& c : cases) {
    State s(c.sample1, c.sample2, c.iDelta);
    const int sample =
        s.ProcessNibble(static_cast<uint8_t>(c.code), MSADPCM::g_MSADPCM_CoeffSet[c.predictor]);
    SCOPED_TRACE(testing::Message()
                 << "iDelta " << c.iDelta << ", samples " << c.sample1 << ", " << c.sample2
                 << ", predictor " << c.predictor << ", code " << c.code);
    EXPECT_EQ(sample, c.expectedSample);
    EXPECT_EQ(s.IDelta(), c.expectedIDelta);
    EXPECT_EQ(s.Sample1(), c.expectedSample);
    EXPECT_EQ(s.Sample2(), c.sample1);
  }
}

// A damaged block can repeat code 8; the step grows 3x a sample up to its cap
// and stays there instead of overflowing.
TEST(State, StepSizeIsCappedOnRunsOfCode8) {
  State s(0, 0, 16);
  int expectedSample = 0;
  int expectedIDelta = 16;
  for (int i = 0; i < 16; ++i) {
    expectedSample = std::max(expectedSample - 8 * expectedIDelta, -32768);
    expectedIDelta = std::min(expectedIDelta * 3, 2796202);
    EXPECT_EQ(s.ProcessNibble(8, MSADPCM::g_MSADPCM_CoeffSet[0]), expectedSample)
        << "code " << i + 1;
    EXPECT_EQ(s.IDelta(), expectedIDelta) << "code " << i + 1;
  }
  EXPECT_EQ(s.IDelta(), 2796202);  // reached at the 11th code: 16 x 3^11 would be 2834352
}

TEST(State, EncodeASampleChoosesTheRoundedCodeAndTakesTheDecodersStep) {
  struct Case {
    int iDelta, sample1, sample, expectedCode;
  } const cases[] = {
      {100, 0, -751, 8},                         // more than 7.5 steps below
      {100, 0, -750, 9},                         // exactly 7.5 below rounds up to -7
      {100, 0, 649, 6},    {100, 0, 650, 7},     // 6.5 steps or more above
      {100, 0, 10000, 7},  {100, 0, -10000, 8},  //
      {100, 0, -250, 14},                        // -2.5 rounds to -2
      {100, 0, 250, 3},    {100, 0, -50, 0},    {100, 0, 49, 0},        {100, 0, 50, 1},
      {16, 1000, 1000, 0}, {16, 1000, 1008, 1}, {16, -32768, 32767, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "iDelta " << c.iDelta << ", previous " << c.sample1 << ", sample " << c.sample);
    const MSADPCM::ADPCMCOEFSET& coef = MSADPCM::g_MSADPCM_CoeffSet[0];
    State encoder(c.sample1, 0, c.iDelta);
    State decoder = encoder;
    EXPECT_EQ(encoder.BestNibble(c.sample, coef), c.expectedCode);
    EXPECT_EQ(encoder.Sample1(), c.sample1);  // BestNibble leaves the state alone
    EXPECT_EQ(encoder.EncodeASample(c.sample, coef), c.expectedCode);
    decoder.ProcessNibble(static_cast<uint8_t>(c.expectedCode), coef);
    EXPECT_EQ(encoder.Sample1(), decoder.Sample1());
    EXPECT_EQ(encoder.Sample2(), decoder.Sample2());
    EXPECT_EQ(encoder.IDelta(), decoder.IDelta());
  }
}

TEST(State, RoundIsFloorOfXPlusOneHalf) {
  const std::pair<double, int> cases[] = {{-2.5, -2}, {2.5, 3},    {-0.5, 0}, {0.49, 0},
                                          {-7.5, -7}, {-7.51, -8}, {6.5, 7}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(MSADPCM::round(x), expected) << x;
}

TEST(State, ReadsBlockHeaders) {
  const uint8_t mono[] = {0x10, 0x00, 0xFF, 0xFF, 0x00, 0x80};
  MSADPCM::StreamReader monoReader(mono, sizeof mono);
  State s;
  s.ReadFromMonoStream(monoReader);
  EXPECT_EQ(s.IDelta(), 16);
  EXPECT_EQ(s.Sample1(), -1);
  EXPECT_EQ(s.Sample2(), -32768);
  EXPECT_EQ(monoReader.Position(), 6u);

  // left iDelta, right iDelta, left sample1, right sample1, left sample2, right sample2
  const uint8_t stereo[] = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0xFA, 0xFF};
  MSADPCM::StreamReader stereoReader(stereo, sizeof stereo);
  const auto [left, right] = State::ReadFromStereoStream(stereoReader);
  EXPECT_EQ(left.IDelta(), 1);
  EXPECT_EQ(right.IDelta(), 2);
  EXPECT_EQ(left.Sample1(), 3);
  EXPECT_EQ(right.Sample1(), 4);
  EXPECT_EQ(left.Sample2(), 5);
  EXPECT_EQ(right.Sample2(), -6);
}

}  // namespace
