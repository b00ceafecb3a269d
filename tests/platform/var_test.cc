/*
 * Tests the pp::Var family against pp_stub. It covers sharing of compound values between copies,
 * dictionary views over other kinds, numeric and string conversions, array buffer sizing and a
 * failure switch, and concurrent use of one dictionary. It also checks that pp_stub::CloneForPage
 * makes deep copies. Only the switch test sets up a main-thread scope.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/cpp/var.h"
#include "ppapi/cpp/var_array.h"
#include "ppapi/cpp/var_array_buffer.h"
#include "ppapi/cpp/var_dictionary.h"

namespace {

TEST(VarTest, CopiesOfCompoundValuesShareOneObject) {
  pp::VarDictionary dictionary;
  // Wrapping a dictionary in a Var and back gives a second handle on the same object, so a Set
  // through view shows in dictionary.
  pp::Var copy = dictionary;
  pp::VarDictionary view(copy);
  view.Set("key", 5);
  EXPECT_EQ(dictionary.Get("key").AsInt(), 5);

  pp::VarArray array;
  pp::VarArray array_view{pp::Var(array)};
  // Setting index 2 on an empty array grows it to length 3, leaving indices 0 and 1 undefined.
  array_view.Set(2, "x");
  EXPECT_EQ(array.GetLength(), 3u);
  EXPECT_TRUE(array.Get(0).is_undefined());
  EXPECT_EQ(array.Get(2).AsString(), "x");

  pp::VarArrayBuffer buffer(8);
  pp::VarArrayBuffer buffer_view{pp::Var(buffer)};
  static_cast<uint8_t*>(buffer_view.Map())[7] = 42;
  EXPECT_EQ(static_cast<uint8_t*>(buffer.Map())[7], 42);
  // Both handles map the same bytes, so the write through one is visible through the other.
  EXPECT_EQ(buffer.Map(), buffer_view.Map());
}

TEST(VarTest, DictionaryOverAnotherKindIsEmptyAndDetached) {
  // Each value here is not a dictionary, so the view gets a fresh empty dictionary. A Set on it
  // never reaches the original value, and a new view over that value finds nothing.
  for (const pp::Var& value : {pp::Var(), pp::Var(pp::Var::Null()), pp::Var(3), pp::Var("text"),
                               pp::Var(pp::VarArray())}) {
    pp::VarDictionary dictionary(value);
    EXPECT_TRUE(dictionary.is_dictionary()) << value.DebugString();
    EXPECT_FALSE(dictionary.HasKey("action"));
    dictionary.Set("action", "x");
    EXPECT_FALSE(pp::VarDictionary(value).HasKey("action")) << "a fresh view finds nothing";
  }
}

TEST(VarTest, KeyWithNullOrUndefinedValueIsPresent) {
  pp::VarDictionary dictionary;
  dictionary.Set("null", pp::Var(pp::Var::Null()));
  dictionary.Set("undefined", pp::Var());
  EXPECT_TRUE(dictionary.HasKey("null"));
  EXPECT_TRUE(dictionary.HasKey("undefined"));
  EXPECT_FALSE(dictionary.HasKey("missing"));
  EXPECT_TRUE(dictionary.Get("missing").is_undefined());
  // Set refuses a non-string key and returns false.
  EXPECT_FALSE(dictionary.Set(pp::Var(1), "not a string key"));
  dictionary.Delete("null");
  EXPECT_FALSE(dictionary.HasKey("null"));
}

// AsInt truncates toward zero (2.9 to 2, -2.9 to -2) and clamps out-of-range doubles to the int32
// limits. Strings are not parsed, so "12" gives 0, and any mismatched kind yields 0, 0.0, "" or
// false.
TEST(VarTest, ConversionsOfEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    pp::Var value;
    int32_t as_int;
    double as_double;
    const char* as_string;
    bool as_bool;
  } cases[] = {
      {pp::Var(7), 7, 7.0, "", false},
      {pp::Var(-2.9), -2, -2.9, "", false},
      {pp::Var(2.9), 2, 2.9, "", false},
      {pp::Var(1e12), std::numeric_limits<int32_t>::max(), 1e12, "", false},
      {pp::Var(-1e12), std::numeric_limits<int32_t>::min(), -1e12, "", false},
      {pp::Var("12"), 0, 0.0, "12", false},
      {pp::Var(true), 0, 0.0, "", true},
      {pp::Var(), 0, 0.0, "", false},
      {pp::Var(pp::Var::Null()), 0, 0.0, "", false},
      {pp::VarDictionary(), 0, 0.0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.DebugString());
    EXPECT_EQ(c.value.AsInt(), c.as_int);
    EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.as_double);
    EXPECT_EQ(c.value.AsString(), c.as_string);
    EXPECT_EQ(c.value.AsBool(), c.as_bool);
  }
  EXPECT_EQ(pp::Var(nan).AsInt(), 0);
  // A null C string gives an undefined Var, not a string.
  EXPECT_TRUE(pp::Var(static_cast<const char*>(nullptr)).is_undefined());
}

TEST(VarTest, ArrayBufferIsZeroFilledAndRefusesOversizedRequests) {
  pp::VarArrayBuffer buffer(1000);
  ASSERT_EQ(buffer.ByteLength(), 1000u);
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer.Map());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], 0);
  buffer.Unmap();

  // A zero-length buffer still maps to a non-null pointer.
  pp::VarArrayBuffer empty(0u);
  EXPECT_EQ(empty.ByteLength(), 0u);
  EXPECT_NE(empty.Map(), nullptr);

  // An oversized request still yields an array buffer, but with length 0 and a null mapping.
  pp::VarArrayBuffer refused(0xFFFFFFFFu);
  EXPECT_TRUE(refused.is_array_buffer());
  EXPECT_EQ(refused.ByteLength(), 0u);
  EXPECT_EQ(refused.Map(), nullptr);

  EXPECT_EQ(pp::VarArrayBuffer(pp::Var("not a buffer")).ByteLength(), 0u);
}

TEST(VarTest, BrowserSwitchRefusesTheModulesArrayBuffersAfterACount) {
  pp_stub::MainThreadScope main_thread;
  std::atomic<int>& after = pp_stub::GetSwitches().fail_array_buffer_after;
  // With the count at 2, the module's first two buffers get 8 bytes and later ones get length 0.
  // Setting it to -1 turns the switch off.
  after = 2;
  std::vector<uint32_t> lengths;
  for (int i = 0; i < 4; ++i) {
    pp::VarArrayBuffer buffer(8);
    lengths.push_back(buffer.ByteLength());
    if (!buffer.ByteLength()) {
      EXPECT_EQ(buffer.Map(), nullptr);
    }
    // The switch counts only the module's buffers, so pp_stub::PageArrayBuffer always succeeds.
    EXPECT_EQ(pp_stub::PageArrayBuffer(8).ByteLength(), 8u) << "the page's own never fail";
  }
  EXPECT_EQ(lengths, (std::vector<uint32_t>{8, 8, 0, 0}));
  after = -1;
  EXPECT_EQ(pp::VarArrayBuffer(8).ByteLength(), 8u);
}

TEST(VarTest, SharedDictionaryIsSafeAcrossThreads) {
  pp::VarDictionary shared;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread captures its own handle to the same dictionary. Keys t*1000+i never collide
    // because i stays below 1000, so 8 threads times 500 gives 4000 keys.
    threads.emplace_back([shared, t]() mutable {
      for (int i = 0; i < 500; ++i) {
        pp::VarDictionary view{pp::Var(shared)};
        view.Set("k" + std::to_string(t * 1000 + i), i);
        pp::Var copy = view;  // reference counts change on every thread
        (void)view.HasKey("k0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.GetKeys().GetLength(), 8u * 500u);
}

TEST(CloneTest, PageGetsADeepCopyMadeAtTheCall) {
  pp::VarDictionary message;
  pp::VarArrayBuffer bytes(4);
  static_cast<uint8_t*>(bytes.Map())[0] = 9;
  pp::VarArray list;
  list.Set(0, bytes);
  message.Set("list", list);
  message.Set("n", 1);

  // The clone is taken before message and bytes change, so it keeps n at 1 and byte 9, showing
  // nested arrays and buffers were copied too.
  pp::VarDictionary copy(pp_stub::CloneForPage(message));
  message.Set("n", 2);
  static_cast<uint8_t*>(bytes.Map())[0] = 10;

  EXPECT_EQ(copy.Get("n").AsInt(), 1);
  pp::VarArrayBuffer copied_bytes(pp::VarArray(copy.Get("list")).Get(0));
  EXPECT_EQ(static_cast<uint8_t*>(copied_bytes.Map())[0], 9);
}

TEST(CloneTest, SelfContainingDictionaryIsCutOff) {
  pp::VarDictionary loop;
  // The dictionary holds itself, so cloning cannot copy it fully. The clone must end in a null
  // after more than 10 nested dictionaries.
  loop.Set("self", loop);
  pp::Var copy = pp_stub::CloneForPage(loop);
  int depth = 0;
  pp::Var at = copy;
  while (at.is_dictionary()) {
    at = pp::VarDictionary(at).Get("self");
    ++depth;
  }
  EXPECT_TRUE(at.is_null());
  EXPECT_GT(depth, 10);
  loop.Delete("self");  // breaks the cycle so the dictionary can go
}

}  // namespace
