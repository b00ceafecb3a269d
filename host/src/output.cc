/*
 * Writes one compact JSON object per line to standard output and keeps page messages so a caller
 * can wait for a pattern among them. Print takes no lock; Line and LastLine hold print_lock_
 * around it.
 */
#include "host/output.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/json_bridge.h"
#include "host/own_output.h"

namespace host {

void Output::Print(const nlohmann::json& object) {
  // Invalid UTF-8 in a text becomes U+FFFD, as a page's JSON would show it.
  const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Output::Line(const nlohmann::json& object) {
  std::lock_guard<std::mutex> hold(print_lock_);
  Print(object);
}

void Output::LastLine(const nlohmann::json& object, int exit_code) {
  // Held until the process ends.
  print_lock_.lock();
  Print(object);
  // The helper is finished before _Exit, which skips exit handlers; Print has already flushed.
  FinishOwnOutput();
  std::_Exit(exit_code);
}

void Output::PageMessage(const nlohmann::json& message) {
  Line({{"$page", message}});
  std::lock_guard<std::mutex> hold(page_lock_);
  page_messages_.push_back(message);
  page_arrived_.notify_all();
}

bool Output::WaitFor(const nlohmann::json& pattern, int count, int timeout_ms) {
  std::unique_lock<std::mutex> hold(page_lock_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t scanned = 0;
  int found = 0;
  while (true) {
    for (; scanned < page_messages_.size(); ++scanned) {
      // With messages [A, B, A], pattern A and count 2, the erase drops all three, B included.
      if (JsonMatches(page_messages_[scanned], pattern) && ++found == count) {
        // Later waits see only what came after this match.
        page_messages_.erase(page_messages_.begin(), page_messages_.begin() + scanned + 1);
        return true;
      }
    }
    // Messages that arrived before the timeout get one more scan.
    if (page_arrived_.wait_until(hold, deadline) == std::cv_status::timeout &&
        scanned == page_messages_.size()) {
      return false;
    }
  }
}

}  // namespace host
