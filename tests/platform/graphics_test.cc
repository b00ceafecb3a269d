/*
 * Tests the stub's ImageData and Graphics2D. Images must have rows padded to a multiple of 64
 * bytes and wider than the pixels, marker bytes when not cleared, pixels shared among copies, and
 * a null result for empty or oversized sizes. The GraphicsTest fixture puts flushes in manual
 * mode, so a flush stays pending until CompletePendingFlushes and its callback then runs on the
 * main loop; Remember records each result in results_. A bound context publishes its painted
 * pixels to LastScreen and to any flush sink.
 */
#include <chrono>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"

namespace {

TEST(ImageDataTest, StrideExceedsRowBytesAndUnclearedMemoryIsMarked) {
  for (int width : {1, 16, 640, 1000}) {
    pp::ImageData image(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(width, 3), false);
    ASSERT_FALSE(image.is_null());
    // Stride is strictly wider than the row: at width 16 the 64 pixel bytes would fit one 64-byte
    // unit, yet the stride must exceed that.
    EXPECT_GT(image.stride(), width * 4);
    EXPECT_EQ(image.stride() % 64, 0);
    const uint8_t* bytes = static_cast<const uint8_t*>(image.data());
    // Every byte of all three rows, padding included, holds kUnclearedByte when the image is not
    // cleared.
    for (int i = 0; i < image.stride() * 3; ++i) ASSERT_EQ(bytes[i], pp::ImageData::kUnclearedByte);
  }
  pp::ImageData zeroed(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(5, 5), true);
  EXPECT_EQ(static_cast<const uint8_t*>(zeroed.data())[0], 0);
  pp::ImageData copy = zeroed;
  EXPECT_EQ(copy.data(), zeroed.data()) << "copies share the pixels";
}

TEST(ImageDataTest, EmptyOrHugeSizesGiveANullImage) {
  // Zero, negative and one-past-kMaxSide sides each give a null image with no data and a stride of
  // 0.
  for (pp::Size size : {pp::Size(0, 5), pp::Size(5, 0), pp::Size(-3, 4),
                        pp::Size(pp::ImageData::kMaxSide + 1, 1)}) {
    pp::ImageData image(1, PP_IMAGEDATAFORMAT_BGRA_PREMUL, size, false);
    EXPECT_TRUE(image.is_null());
    EXPECT_EQ(image.data(), nullptr);
    EXPECT_EQ(image.stride(), 0);
  }
}

class GraphicsTest : public ::testing::Test {
 protected:
  // Manual mode with delay 0: no flush completes until the test calls CompletePendingFlushes.
  void SetUp() override { pp_stub::SetFlushMode(pp_stub::FlushMode::kManual, 0); }
  pp::CompletionCallback Remember() {
    // Captures this, so results_ grows only when the main loop runs the completion.
    return pp_stub::MakeCallback([this](int32_t result) { results_.push_back(result); });
  }
  // Fills an image with one colour.
  pp::ImageData Solid(pp::Size size, uint8_t value) {
    pp::ImageData image(&instance_, PP_IMAGEDATAFORMAT_BGRA_PREMUL, size, false);
    for (int y = 0; y < size.height(); ++y) {
      // Writes width * 4 bytes per row at each stride offset; the padding past them keeps the
      // uncleared marker.
      std::memset(static_cast<uint8_t*>(image.data()) + y * image.stride(), value,
                  size.width() * 4);
    }
    return image;
  }

  pp_stub::MainThreadScope main_thread_;
  pp::Instance instance_{1};
  std::vector<int32_t> results_;
};

TEST_F(GraphicsTest, FlushCompletesLaterOnTheMainLoopOneAtATime) {
  pp::Graphics2D context(&instance_, pp::Size(4, 4), false);
  ASSERT_FALSE(context.is_null());
  EXPECT_EQ(context.Flush(Remember()), PP_OK_COMPLETIONPENDING);
  // A second flush while one is pending is refused at once and its callback is not queued.
  EXPECT_EQ(context.Flush(Remember()), PP_ERROR_INPROGRESS);
  pp_stub::RunUntilIdle();
  EXPECT_TRUE(results_.empty()) << "manual mode holds the completion";
  // Returns how many pending flushes it completed; their callbacks are only queued for the main
  // loop.
  EXPECT_EQ(pp_stub::CompletePendingFlushes(), 1);
  EXPECT_TRUE(results_.empty()) << "completions never run inside the call";
  pp_stub::RunUntilIdle();
  EXPECT_EQ(results_, (std::vector<int32_t>{PP_OK}));
  // Once the completion has run, the context takes a new flush.
  EXPECT_EQ(context.Flush(Remember()), PP_OK_COMPLETIONPENDING);
}

TEST_F(GraphicsTest, NullContextRefusesFlushWithoutRunningTheCallback) {
  // A zero width gives a null context, which the calls below refuse.
  pp::Graphics2D context(&instance_, pp::Size(0, 10), false);
  EXPECT_TRUE(context.is_null());
  EXPECT_EQ(context.Flush(Remember()), PP_ERROR_BADRESOURCE);
  EXPECT_FALSE(instance_.BindGraphics(context));
  pp_stub::RunUntilIdle();
  EXPECT_TRUE(results_.empty());
}

TEST_F(GraphicsTest, DestroyedContextAbortsItsPendingFlush) {
  {
    pp::Graphics2D context(&instance_, pp::Size(4, 4), false);
    // The copy goes out of scope with the original, so the last handle goes at the closing brace.
    pp::Graphics2D copy = context;
    EXPECT_EQ(context.Flush(Remember()), PP_OK_COMPLETIONPENDING);
  }
  EXPECT_TRUE(results_.empty());
  pp_stub::RunUntilIdle();
  // Destroying the context turns its pending flush into PP_ERROR_ABORTED on the main loop, leaving
  // nothing for CompletePendingFlushes.
  EXPECT_EQ(results_, (std::vector<int32_t>{PP_ERROR_ABORTED}));
  EXPECT_EQ(pp_stub::CompletePendingFlushes(), 0);
}

TEST_F(GraphicsTest, BoundContextPublishesClippedPaintsOnFlush) {
  pp::Graphics2D context(&instance_, pp::Size(4, 2), false);
  context.PaintImageData(Solid(pp::Size(4, 2), 1), pp::Point(0, 0));
  context.PaintImageData(Solid(pp::Size(3, 3), 7), pp::Point(2, -1));  // covers x 2..3, y 0..1
  // Not bound yet, so this flush publishes nothing.
  context.Flush(Remember());
  EXPECT_EQ(pp_stub::LastScreen().width, 0) << "unbound contexts are not shown";
  // Completes and runs the pending flush so the next Flush is accepted.
  pp_stub::CompletePendingFlushes();
  pp_stub::RunUntilIdle();

  ASSERT_TRUE(instance_.BindGraphics(context));
  std::vector<pp_stub::Picture> sunk;
  pp_stub::SetFlushSink([&](const pp_stub::Picture& picture) { sunk.push_back(picture); });
  // Bound: the picture is published within the Flush call itself, before any completion has run.
  context.Flush(Remember());
  pp_stub::Picture screen = pp_stub::LastScreen();
  ASSERT_EQ(screen.width, 4);
  ASSERT_EQ(screen.height, 2);
  ASSERT_EQ(sunk.size(), 1u) << "the flush sink sees each published picture";
  EXPECT_EQ(sunk[0].bgra, screen.bgra);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The first byte of each pixel: x 0 and 1 keep the first paint's 1, x 2 and 3 take the
      // second paint's 7, which was clipped at y -1 and at x 4.
      EXPECT_EQ(screen.bgra[(y * 4 + x) * 4], x < 2 ? 1 : 7) << x << "," << y;
    }
  }
}

TEST_F(GraphicsTest, BindingFailsForAnotherInstanceOrWhenRefused) {
  pp::Instance other(2);
  pp::Graphics2D foreign(&other, pp::Size(2, 2), false);
  EXPECT_FALSE(instance_.BindGraphics(foreign));
  pp::Graphics2D own(&instance_, pp::Size(2, 2), false);
  // fail_bind makes the bind fail even for the instance's own context; clearing it lets the same
  // context bind.
  pp_stub::GetSwitches().fail_bind = true;
  EXPECT_FALSE(instance_.BindGraphics(own));
  pp_stub::GetSwitches().fail_bind = false;
  EXPECT_TRUE(instance_.BindGraphics(own));
}

TEST_F(GraphicsTest, AutoModeCompletesAfterTheDelay) {
  const int delay_ms = 60;
  pp_stub::SetFlushMode(pp_stub::FlushMode::kAuto, delay_ms);
  pp::Graphics2D context(&instance_, pp::Size(2, 2), false);
  const auto flushed = std::chrono::steady_clock::now();
  EXPECT_EQ(context.Flush(Remember()), PP_OK_COMPLETIONPENDING);
  pp_stub::RunUntilIdle();
  // Checked only while the delay has not passed: a stalled machine may reach
  // this point later.
  if (std::chrono::steady_clock::now() - flushed < std::chrono::milliseconds(delay_ms)) {
    EXPECT_TRUE(results_.empty()) << "the completion is not due yet";
  }
  ASSERT_TRUE(pp_stub::RunUntil([this] { return !results_.empty(); }, 5000));
  // Only a lower bound: a loaded machine may complete it later.
  EXPECT_GE(std::chrono::steady_clock::now() - flushed, std::chrono::milliseconds(delay_ms));
  EXPECT_EQ(results_, (std::vector<int32_t>{PP_OK}));
}

}  // namespace
