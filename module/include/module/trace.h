// A text stream for diagnostics that discards everything written to it. Its
// buffer accepts every character and keeps none. The stream's formatting
// state is still shared by every thread that writes, so the module writes
// through TraceLine, which holds g_trace_lock for the line.
#ifndef MODULE_TRACE_H_
#define MODULE_TRACE_H_

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

class trace_streambuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char_type*, std::streamsize count) override { return count; }
};

extern std::ostream trace;
// Held by every writer of a line.
extern std::mutex g_trace_lock;

// One line on the trace stream, under its lock.
void TraceLine(const std::string& text);

#endif  // MODULE_TRACE_H_
