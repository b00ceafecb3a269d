// The page of a bench that drives the module in process: it keeps every
// dictionary the module posts and pumps the main loop until a reply comes.
#ifndef BENCH_SUPPORT_BENCH_PAGE_H_
#define BENCH_SUPPORT_BENCH_PAGE_H_

#include <mutex>
#include <string>
#include <vector>

#include "ppapi/cpp/var_dictionary.h"

class BenchPage {
 public:
  BenchPage();
  ~BenchPage();
  BenchPage(const BenchPage&) = delete;
  BenchPage& operator=(const BenchPage&) = delete;

  // Pumps the main loop until a message of `event` has arrived, for at most
  // timeout_ms; that message, or an empty dictionary when none came.
  pp::VarDictionary WaitFor(const std::string& event, int timeout_ms);
  // How many messages of `event` have arrived.
  int Count(const std::string& event);
  // The details of the error messages (those without an event) so far.
  std::vector<std::string> Errors();

 private:
  std::mutex lock_;
  std::vector<pp::VarDictionary> messages_;
};

#endif  // BENCH_SUPPORT_BENCH_PAGE_H_
