/*
 * Posts page messages a, b, a, b, b to host::Output and checks that each successful WaitFor counts
 * from where the last one stopped, dropping everything up to its last match.
 */
#include <gtest/gtest.h>

#include "host/output.h"

namespace {

using nlohmann::json;

TEST(OutputTest, EachWaitConsumesTheMatchesItCountedAndWhatCameBefore) {
  host::Output output;
  for (const char* event : {"a", "b", "a", "b", "b"}) output.PageMessage({{"event", event}});
  EXPECT_TRUE(output.WaitFor({{"event", "b"}}, 1, 0));
  EXPECT_TRUE(output.WaitFor({{"event", "a"}}, 1, 0)) << "the second a lies after the first b";
  EXPECT_FALSE(output.WaitFor({{"event", "a"}}, 1, 0)) << "no a is left after the one consumed";
  EXPECT_TRUE(output.WaitFor({{"event", "b"}}, 2, 0));
  EXPECT_FALSE(output.WaitFor({{"event", "b"}}, 1, 0));
  output.PageMessage({{"event", "b"}});
  EXPECT_TRUE(output.WaitFor({{"event", "b"}}, 1, 0));
}

}  // namespace
