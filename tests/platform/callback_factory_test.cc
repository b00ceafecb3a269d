/*
 * Tests CompletionCallbackFactory with thread-safe traits. It covers binding copies of up to three
 * extra arguments, one run shared over all copies of a callback, and cancellation. It also covers
 * callbacks that outlive or delete their factory and object, output storage carried by the
 * callback, and the blocking and optional forms. Receiver records each call as text, so the order
 * and the bound values can be compared.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/var.h"
#include "ppapi/utility/completion_callback_factory.h"

namespace {

struct Receiver {
  std::vector<std::string> calls;
  void None(int32_t result) { calls.push_back("none " + std::to_string(result)); }
  void One(int32_t, const pp::Var& value) { calls.push_back("one " + value.AsString()); }
  void Two(int32_t, int a, const std::string& b) {
    calls.push_back("two " + std::to_string(a) + b);
  }
  void Three(int32_t, int a, int* b, std::shared_ptr<int> c) {
    calls.push_back("three " + std::to_string(a + *b + *c));
  }
  void Output(int32_t, const std::string& output, int bound) {
    calls.push_back("output " + output + std::to_string(bound));
  }
};

using Factory = pp::CompletionCallbackFactory<Receiver, pp::ThreadSafeThreadTraits>;

TEST(CallbackFactoryTest, BindsCopiesOfZeroToThreeArguments) {
  Receiver receiver;
  Factory factory(&receiver);
  std::string text = "b";
  int b = 2;
  pp::CompletionCallback none = factory.NewCallback(&Receiver::None);
  pp::CompletionCallback one = factory.NewCallback(&Receiver::One, pp::Var("v"));
  pp::CompletionCallback two = factory.NewCallback(&Receiver::Two, 1, text);
  // The int pointer and the shared_ptr are read when the callback runs, so 1 + 2 + 3 gives 6.
  pp::CompletionCallback three =
      factory.NewCallback(&Receiver::Three, 1, &b, std::make_shared<int>(3));
  text = "changed";  // the callback holds its own copy
  none.Run(PP_OK);
  one.Run(PP_OK);
  two.Run(PP_OK);
  three.Run(PP_OK);
  EXPECT_EQ(receiver.calls, (std::vector<std::string>{"none 0", "one v", "two 1b", "three 6"}));
}

TEST(CallbackFactoryTest, RunsAtMostOnceOverAllCopies) {
  Receiver receiver;
  Factory factory(&receiver);
  pp::CompletionCallback callback = factory.NewCallback(&Receiver::None);
  pp::CompletionCallback copy = callback;
  // Copies share one run: the first Run, with result 1, is the only call delivered.
  callback.Run(1);
  copy.Run(2);
  callback.Run(3);
  EXPECT_EQ(receiver.calls, (std::vector<std::string>{"none 1"}));
}

TEST(CallbackFactoryTest, CancelledCallbacksDoNothingAndNewOnesWork) {
  Receiver receiver;
  Factory factory(&receiver);
  pp::CompletionCallback before = factory.NewCallback(&Receiver::One, pp::Var("before"));
  // CancelAll affects only callbacks made before it.
  factory.CancelAll();
  pp::CompletionCallback after = factory.NewCallback(&Receiver::One, pp::Var("after"));
  before.Run(PP_OK);
  after.Run(PP_OK);
  EXPECT_EQ(receiver.calls, (std::vector<std::string>{"one after"}));
}

TEST(CallbackFactoryTest, CallbacksOutliveTheirFactoryAndObjectHarmlessly) {
  auto receiver = std::make_unique<Receiver>();
  auto factory = std::make_unique<Factory>(receiver.get());
  auto witness = std::make_shared<int>(1);
  std::weak_ptr<int> watch = witness;
  // witness is bound both as a raw pointer and as a shared_ptr; the bound shared_ptr keeps it
  // alive after the local one is reset.
  pp::CompletionCallback late = factory->NewCallback(&Receiver::Three, 0, witness.get(), witness);
  witness.reset();
  // With the factory gone, the later Run reaches nothing in the receiver.
  factory.reset();
  receiver.reset();
  late.Run(PP_OK);  // must not touch the destroyed receiver
  EXPECT_FALSE(watch.expired()) << "bound arguments live as long as the callback";
  // Dropping the last copy of the callback frees its bound arguments.
  late = pp::CompletionCallback();
  EXPECT_TRUE(watch.expired());
}

// An object that deletes itself, factory included, from inside its own
// callback (the recorder's stream probe does).
struct SelfDeleting {
  explicit SelfDeleting(bool* gone) : gone(gone), factory(this) {}
  ~SelfDeleting() { *gone = true; }
  void Done(int32_t, std::shared_ptr<int> bound) {
    // The object, and its factory with it, is gone before the bound argument is read, so the
    // callback must hold that argument apart from the object.
    delete this;
    EXPECT_EQ(*bound, 7) << "the bound arguments outlive the object";
  }
  bool* gone;
  pp::CompletionCallbackFactory<SelfDeleting, pp::ThreadSafeThreadTraits> factory;
};

TEST(CallbackFactoryTest, AnObjectMayDeleteItselfAndItsFactoryInItsCallback) {
  bool gone = false;
  auto* object = new SelfDeleting(&gone);
  pp::CompletionCallback callback =
      object->factory.NewCallback(&SelfDeleting::Done, std::make_shared<int>(7));
  pp::CompletionCallback copy = callback;
  callback.Run(PP_OK);
  EXPECT_TRUE(gone);
  copy.Run(PP_OK);  // runs once over all copies: the object is not touched again
}

TEST(CallbackFactoryTest, OutputIsDeliveredBeforeBoundArguments) {
  Receiver receiver;
  Factory factory(&receiver);
  // The callback owns storage for a std::string. Its value is passed right after the result, and
  // the bound 7 comes after that.
  pp::CompletionCallbackWithOutput<std::string> callback =
      factory.NewCallbackWithOutput(&Receiver::Output, 7);
  ASSERT_NE(callback.output(), nullptr);
  *callback.output() = "frame";
  callback.Run(PP_OK);
  EXPECT_EQ(receiver.calls, (std::vector<std::string>{"output frame7"}));
}

TEST(CallbackFactoryTest, BlockingFormHasNoFunction) {
  // BlockUntilComplete carries no function, so running it does nothing.
  EXPECT_TRUE(pp::BlockUntilComplete().IsBlocking());
  pp::BlockUntilComplete().Run(PP_OK);  // nothing to run
  Receiver receiver;
  Factory factory(&receiver);
  EXPECT_FALSE(factory.NewCallback(&Receiver::None).IsBlocking());
  // A callback made by NewOptionalCallback reports itself as optional.
  EXPECT_TRUE(factory.NewOptionalCallback(&Receiver::None).IsOptional());
}

}  // namespace
