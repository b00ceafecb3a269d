/*
 * Collects every dictionary the module posts through the stub browser's page sink, and answers
 * queries over them under one mutex. WaitFor pumps the stub's main loop until a matching message
 * is found or time runs out. The sink is installed for the page's whole lifetime.
 */
#include "bench_page.h"

#include "pp_stub/browser.h"

BenchPage::BenchPage() {
  pp_stub::SetPageSink([this](const pp::Var& message) {
    std::lock_guard<std::mutex> hold(lock_);
    if (message.is_dictionary()) messages_.push_back(pp::VarDictionary(message));
  });
}

// The sink lambda captures this, so it is removed before the page goes away and later posts no
// longer reach it.
BenchPage::~BenchPage() { pp_stub::SetPageSink(nullptr); }

pp::VarDictionary BenchPage::WaitFor(const std::string& event, int timeout_ms) {
  pp::VarDictionary found;
  pp_stub::RunUntil(
      [&] {
        std::lock_guard<std::mutex> hold(lock_);
        for (const pp::VarDictionary& message : messages_) {
          // The first matching message in arrival order is returned, even if later ones of the
          // same event exist.
          if (message.Get("event").AsString() == event) {
            found = message;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

int BenchPage::Count(const std::string& event) {
  std::lock_guard<std::mutex> hold(lock_);
  int count = 0;
  for (const pp::VarDictionary& message : messages_)
    count += message.Get("event").AsString() == event;
  return count;
}

std::vector<std::string> BenchPage::Errors() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> errors;
  for (const pp::VarDictionary& message : messages_) {
    if (!message.HasKey("event")) errors.push_back(message.Get("errorDetails").AsString());
  }
  return errors;
}
