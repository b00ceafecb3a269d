// A fixture that makes the test thread the browser's main thread and records
// what reaches the page and the console.
#ifndef TESTS_MODULE_BROWSER_FIXTURE_H_
#define TESTS_MODULE_BROWSER_FIXTURE_H_

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pp_stub/browser.h"
#include "ppapi/c/ppb_console.h"
#include "ppapi/cpp/var.h"

class BrowserFixture : public ::testing::Test {
 protected:
  BrowserFixture() {
    pp_stub::SetPageSink([this](const pp::Var& message) {
      std::lock_guard<std::mutex> hold(lock_);
      replies_.push_back(message.DebugString());
    });
    pp_stub::SetConsoleSink([this](PP_LogLevel level, const std::string& text) {
      std::lock_guard<std::mutex> hold(lock_);
      console_.emplace_back(level, text);
    });
  }

  // What the page received, each as compact text with sorted keys.
  std::vector<std::string> Replies() {
    std::lock_guard<std::mutex> hold(lock_);
    return replies_;
  }
  std::vector<std::pair<PP_LogLevel, std::string>> Console() {
    std::lock_guard<std::mutex> hold(lock_);
    return console_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    replies_.clear();
    console_.clear();
  }
  bool RunUntilReplies(size_t count, int timeout_ms = 5000) {
    return pp_stub::RunUntil([&] { return Replies().size() >= count; }, timeout_ms);
  }

  pp_stub::MainThreadScope main_thread_;

 private:
  std::mutex lock_;
  std::vector<std::string> replies_;
  std::vector<std::pair<PP_LogLevel, std::string>> console_;
};

#endif  // TESTS_MODULE_BROWSER_FIXTURE_H_
