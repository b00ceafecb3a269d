// One line on the discarding trace stream. The stream's formatting state is
// shared by every thread that writes to it, so writers take its lock.
#ifndef PLAYER_TRACE_LINE_H_
#define PLAYER_TRACE_LINE_H_

#include <mutex>
#include <string>

#include "module/trace.h"

inline void TraceLine(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_trace_lock);
  trace << text << std::endl;
}

#endif  // PLAYER_TRACE_LINE_H_
