/*
 * One trace stream for the whole process; TraceLine holds the lock so that lines from different
 * threads do not interleave.
 */
#include "module/trace.h"

namespace {

trace_streambuf g_trace_buffer;

}  // namespace

std::ostream trace(&g_trace_buffer);
std::mutex g_trace_lock;

void TraceLine(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_trace_lock);
  trace << text << std::endl;
}
