// A text stream for diagnostics that discards everything written to it. Its
// buffer accepts every character and keeps none, so the stream never changes
// state and any thread may write to it at any time.
#ifndef MODULE_TRACE_H_
#define MODULE_TRACE_H_

#include <mutex>
#include <ostream>
#include <streambuf>

class trace_streambuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char_type*, std::streamsize count) override { return count; }
};

extern std::ostream trace;
// Made with the stream; nothing takes it.
extern std::mutex g_trace_lock;

#endif  // MODULE_TRACE_H_
