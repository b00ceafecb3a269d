/*
 * Tests for BaseInstance drive a RecordingInstance through BrowserFixture, which records what
 * reaches the page and the console. Messages enter through HandleMessage(pp::Var). A malformed
 * envelope gets a parameterError reply, and a valid one has its action and data passed to the
 * overriding HandleMessage(action, data). Replies posted by PostEvent, PostError and
 * PostCommandComplete are delivered only when pp_stub::RunUntilIdle runs the main loop. The tests
 * check reply shapes, ordering within a handler and across threads, log levels, clearing of the
 * static instance pointer on destruction, and filesystem mounting through Init.
 */
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "browser_fixture.h"
#include "module/base_instance.h"
#include "module/log.h"
#include "ppapi/cpp/var_dictionary.h"
#include "support/temp_dir.h"

namespace {

// PostError with a literal 0 must not compile: it would build a string from
// a null pointer.
template <typename Code, typename = void>
struct CanPostErrorWith : std::false_type {};
// This specialisation is chosen only when PostError(Code, std::string) is a well-formed call.
// Otherwise substitution fails and the false_type primary stays, so the two static_asserts below
// check overload resolution at compile time.
template <typename Code>
struct CanPostErrorWith<
    Code, std::void_t<decltype(BaseInstance::PostError(std::declval<Code>(), std::string()))>>
    : std::true_type {};
static_assert(!CanPostErrorWith<int>::value, "PostError(int, ...) is refused");
static_assert(CanPostErrorWith<ErrorCode>::value, "PostError(ErrorCode, ...) works");

// Records the actions it is given and replies from inside the handler.
class RecordingInstance : public BaseInstance {
 public:
  explicit RecordingInstance(PP_Instance instance) : BaseInstance(instance) {}
  using BaseInstance::HandleMessage;

  // Records every dispatched action with its data's debug text, so tests can see what the base
  // class passed on. Only "reply" and "handled" return true. The valid-envelope test shows that a
  // false return produces a "No handler" warning.
  bool HandleMessage(const std::string& action, const pp::VarDictionary& data) override {
    actions.push_back(action + " " + data.DebugString());
    if (action == "reply") {
      PostEvent("first", nullptr);
      PostError(parameterError, "second");
      // Samples the fixture's delivered-reply count while still inside the handler. The ordering
      // test expects 0, because posted replies wait for the main loop.
      replies_seen_inside_handler = replies_so_far();
      return true;
    }
    return action == "handled";
  }

  std::vector<std::string> actions;
  // Starts at 99 so that the expected 0 can only come from the sample taken in the "reply" branch.
  size_t replies_seen_inside_handler = 99;
  // Set by the fixture to read its own Replies(), which the instance cannot reach directly.
  std::function<size_t()> replies_so_far;
};

class BaseInstanceTest : public BrowserFixture {
 protected:
  // Base classes are built first, so the sinks and main-thread scope already exist when the
  // instance is created. The lambda captures this, so it is valid only while the fixture lives.
  BaseInstanceTest() : instance_(std::make_unique<RecordingInstance>(7)) {
    instance_->replies_so_far = [this] { return Replies().size(); };
  }
  // Goes through the base-class HandleMessage(pp::Var), made visible by the using-declaration, so
  // the envelope is checked before dispatch.
  void Send(const pp::Var& message) { instance_->HandleMessage(message); }

  std::unique_ptr<RecordingInstance> instance_;
};

// A null data pointer omits the "data" key entirely, which differs from a present key holding a
// null value.
pp::Var Message(const pp::Var& action, const pp::Var* data) {
  pp::VarDictionary message;
  message.Set("action", action);
  if (data) message.Set("data", *data);
  return message;
}

// Each malformed envelope must produce exactly one parameterError reply and one error console line
// with the same text, and must never reach the override.
TEST_F(BaseInstanceTest, MalformedEnvelopesGetOneErrorEach) {
  const std::string non_object =
      "Received a non-object message. Messages should be passed as an object with 'action' and "
      "'data' properties";
  const std::string no_action = "Received a message with no 'action' property";
  const std::string no_data = "Received a message with no 'data' property";
  pp::VarDictionary data_only;
  data_only.Set("data", pp::VarDictionary());
  const pp::Var empty_data = pp::VarDictionary();
  const struct {
    const char* name;
    pp::Var message;
    std::string text;
  } cases[] = {
      {"plain string", pp::Var("play"), non_object},
      {"number", pp::Var(3), non_object},
      {"array", pp::VarArray(), non_object},
      {"no action, no data", pp::VarDictionary(), no_action},
      {"data without action", data_only, no_action},
      {"action without data", Message("play", nullptr), no_data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets both recorders so each case counts only its own output.
    Clear();
    Send(c.message);
    // HandleMessage only queues the error, so nothing is delivered until the loop runs on the next
    // line.
    EXPECT_TRUE(Replies().empty()) << "replies go through the main loop";
    pp_stub::RunUntilIdle();
    EXPECT_EQ(Replies(),
              std::vector<std::string>{"{\"errorCode\":\"parameterError\",\"errorDetails\":\"" +
                                       c.text + "\"}"});
    ASSERT_EQ(Console().size(), 1u);
    EXPECT_EQ(Console()[0].first, PP_LOGLEVEL_ERROR);
    EXPECT_EQ(Console()[0].second, c.text);
  }
  // Checked after all cases: none of them was dispatched.
  EXPECT_TRUE(instance_->actions.empty());
}

// Any well-formed envelope is dispatched. Non-dictionary data, such as a number or null, reaches
// the handler as an empty dictionary. A non-string action such as 5 reaches it as an empty string,
// giving " {}" and the warning text ending after the colon.
TEST_F(BaseInstanceTest, ValidEnvelopesAreDispatchedWithNormalisedParts) {
  const pp::Var empty = pp::VarDictionary();
  const pp::Var three(3);
  const pp::Var null_value{pp::Var::Null()};
  pp::VarDictionary time;
  time.Set("time", 2.5);
  const pp::Var time_data = time;
  const struct {
    pp::Var message;
    std::string dispatched;
    std::string warning;  // "" when handled
  } cases[] = {
      {Message("handled", &time_data), "handled {\"time\":2.5}", ""},
      {Message("seek", &three), "seek {}", "No handler for message: seek"},
      {Message("play", &null_value), "play {}", "No handler for message: play"},
      {Message(5, &empty), " {}", "No handler for message: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dispatched);
    Clear();
    instance_->actions.clear();
    Send(c.message);
    pp_stub::RunUntilIdle();
    EXPECT_EQ(instance_->actions, std::vector<std::string>{c.dispatched});
    // An unhandled action only warns on the console; the page gets nothing.
    EXPECT_TRUE(Replies().empty()) << "an unhandled action gets no reply";
    if (c.warning.empty()) {
      EXPECT_TRUE(Console().empty());
    } else {
      ASSERT_EQ(Console().size(), 1u);
      EXPECT_EQ(Console()[0].first, PP_LOGLEVEL_WARNING);
      EXPECT_EQ(Console()[0].second, c.warning);
    }
  }
}

// Calls the static posting methods directly. PostCommandComplete appends "Complete" to the command
// ("init" becomes "initComplete") and always sends errorCode and errorDetails, even on success.
// PostError sends no "event" key, and events include "data" only when given a value.
TEST_F(BaseInstanceTest, ReplyShapes) {
  pp::VarDictionary data;
  data.Set("width", 4);
  pp::Var position = 1.5;
  BaseInstance::PostEvent("ended", nullptr);
  BaseInstance::PostEvent("positionUpdated", &position);
  BaseInstance::PostCommandComplete("init", Result(), nullptr);
  BaseInstance::PostCommandComplete("beginWrite", Result(), &data);
  pp_stub::RunUntilIdle();
  // Successful completions, with errorCode "none", write no console line; the failed one below
  // does.
  EXPECT_TRUE(Console().empty()) << "events and successful completions log nothing visible";
  // PostError accepts a plain string code as well as an ErrorCode value, and both appear unchanged
  // in errorCode.
  BaseInstance::PostError("customCode", "details");
  BaseInstance::PostError(playbackError, "Tried to load invalid frame '7'");
  // A failed completion is both an event and an error: it carries "event", and its console line is
  // prefixed with "completed load, ".
  BaseInstance::PostCommandComplete("load", Result(fileIoError, "Failed to load file: a.avi"),
                                    nullptr);
  pp_stub::RunUntilIdle();
  EXPECT_EQ(Replies(),
            (std::vector<std::string>{
                "{\"event\":\"ended\"}", "{\"data\":1.5,\"event\":\"positionUpdated\"}",
                "{\"errorCode\":\"none\",\"errorDetails\":\"\",\"event\":\"initComplete\"}",
                "{\"data\":{\"width\":4},\"errorCode\":\"none\",\"errorDetails\":\"\","
                "\"event\":\"beginWriteComplete\"}",
                "{\"errorCode\":\"customCode\",\"errorDetails\":\"details\"}",
                "{\"errorCode\":\"playbackError\",\"errorDetails\":\"Tried to load invalid "
                "frame '7'\"}",
                "{\"errorCode\":\"fileIoError\",\"errorDetails\":\"Failed to load file: a.avi\","
                "\"event\":\"loadComplete\"}"}));
  // Every error the page gets is also an error line on the console.
  EXPECT_EQ(Console(), (std::vector<std::pair<PP_LogLevel, std::string>>{
                           {PP_LOGLEVEL_ERROR, "details"},
                           {PP_LOGLEVEL_ERROR, "Tried to load invalid frame '7'"},
                           {PP_LOGLEVEL_ERROR, "completed load, Failed to load file: a.avi"}}));
}

// The two replies posted inside the handler are queued. The handler sees 0 delivered, and after
// the loop they arrive in the order they were posted.
TEST_F(BaseInstanceTest, RepliesArriveAfterTheHandlerInPostingOrder) {
  pp::VarDictionary empty;
  Send(Message("reply", &empty));
  EXPECT_EQ(instance_->replies_seen_inside_handler, 0u);
  pp_stub::RunUntilIdle();
  EXPECT_EQ(Replies(), (std::vector<std::string>{
                           "{\"event\":\"first\"}",
                           "{\"errorCode\":\"parameterError\",\"errorDetails\":\"second\"}"}));
}

// Four threads each post 25 events valued t*100+i, so value/100 identifies the thread and
// value%100 its sequence; for example, 213 is thread 2's fourteenth post. Threads may interleave
// freely, but each thread's sequence must strictly increase in the delivered order.
TEST_F(BaseInstanceTest, RepliesFromSeveralThreadsKeepEachThreadsOrder) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        pp::Var value(t * 100 + i);
        BaseInstance::PostEvent("n", &value);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  pp_stub::RunUntilIdle();
  std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 100u);
  // Starting each thread at -1 lets its first value, 0, pass the strict comparison.
  std::vector<int> last(4, -1);
  for (const std::string& reply : replies) {
    // In a reply such as {"data":213,"event":"n"}, "data" sorts before "event", so the text after
    // the first colon starts with the number, and stoi stops at the comma.
    const int value = std::stoi(reply.substr(reply.find(':') + 1));
    EXPECT_GT(value % 100, last[value / 100]);
    last[value / 100] = value % 100;
  }
}

// Destroying the instance clears s_instance_. The reply queued before destruction and the one
// posted afterwards are both dropped, and the later Log warning does not reach the console sink.
TEST_F(BaseInstanceTest, NothingReachesAFreedInstance) {
  BaseInstance::PostEvent("queued", nullptr);
  instance_.reset();
  EXPECT_EQ(BaseInstance::s_instance_, nullptr);
  BaseInstance::PostEvent("late", nullptr);  // no instance: dropped
  Log("Test").Warn("late warning");          // no instance: standard error
  pp_stub::RunUntilIdle();
  EXPECT_TRUE(Replies().empty()) << "a reply queued at destruction is dropped";
  EXPECT_TRUE(Console().empty());
}

// Debug output is not sent to the console, and the Log name "SomeName" is not added to the text.
TEST_F(BaseInstanceTest, LogSendsTheBareMessageAtItsLevel) {
  Log log("SomeName");
  log.Debug("never");
  log.Warn("careful");
  log.Error("broken");
  EXPECT_EQ(Console(), (std::vector<std::pair<PP_LogLevel, std::string>>{
                           {PP_LOGLEVEL_WARNING, "careful"}, {PP_LOGLEVEL_ERROR, "broken"}}));
}

TEST_F(BaseInstanceTest, MountSucceedsRepeatedlyAndReportsRefusal) {
  vantle_test::TempDir store("vantle-base");
  const std::string& root = store.path();
  // Without a persistent root, Init fails with this detail text. The fail_mount switch makes the
  // mount refuse with fileIoError, and once allowed, Init returns code 0 on repeated calls.
  EXPECT_EQ(std::string(instance_->Init().details), "Failed to mount filesystem")
      << "no persistent directory";
  pp_stub::SetPersistentRoot(root);
  pp_stub::GetSwitches().fail_mount = true;
  Result refused = instance_->Init();
  EXPECT_EQ(refused.code, fileIoError);
  EXPECT_EQ(std::string(refused.details), "Failed to mount filesystem");
  pp_stub::GetSwitches().fail_mount = false;
  EXPECT_EQ(instance_->Init().code, 0);
  EXPECT_EQ(instance_->Init().code, 0) << "a second mount at the same place succeeds";
  // Clears the root so later tests start without one.
  pp_stub::SetPersistentRoot("");
}

}  // namespace
