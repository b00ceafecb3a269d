// What the host and its output helper agree on: how the helper is started,
// which descriptors it gets, and how a saved file travels between them.
#ifndef HOST_SRC_OWN_OUTPUT_CHANNEL_H_
#define HOST_SRC_OWN_OUTPUT_CHANNEL_H_

#include <stddef.h>
#include <stdint.h>

namespace host {

// The environment entry that makes the program the helper, as NAME=VALUE.
constexpr char kOutputHelperMarker[] = "VANTLE_HOST_OUTPUT_HELPER";
constexpr char kOutputHelperValue[] = "1";

// The helper's descriptors: 1 and 2 are the host's original standard output
// and error; what the host writes to its own 1 and 2 arrives on these pipes.
// When the original 1 and 2 are one file, the host writes both to the first
// pipe, which keeps their order, and the second is not open.
constexpr int kHelperStdoutPipe = 3;
constexpr int kHelperStderrPipe = 4;
// A stream socket: requests to save a file, each answered with one byte.
constexpr int kHelperChannel = 5;

// A request: this header, the path's bytes, then the file's bytes. The
// answer is kSaved or kNotSaved, once the file is closed.
struct SaveRequest {
  uint64_t path_size;
  uint64_t data_size;
};
constexpr uint8_t kSaved = 1;
constexpr uint8_t kNotSaved = 0;
// No file has a longer name; the helper takes a longer one for a broken
// request, so the host never sends one.
constexpr uint64_t kMaxPathSize = 1 << 16;

// The helper's exit status when a reader of the original standard output or
// error went away (a pipe closed early): the host's output was cut, and the
// host ends as writing there itself would have ended it, by SIGPIPE.
constexpr int kHelperOutputCut = 3;

// Whether this program's main() asks RunAsOutputHelper first, so that it can
// be started as the helper.
bool HelperEntryChecked();

// The whole of `size` bytes, across short writes and interruptions. Sends
// with MSG_NOSIGNAL on a socket, so a peer that is gone is a failure and
// not a SIGPIPE.
bool WriteAll(int fd, const void* data, size_t size);
bool SendAll(int socket, const void* data, size_t size);
// False at the end of the input or on an error before `size` bytes came.
bool ReadAll(int fd, void* data, size_t size);

// Opens `path` to be written from the start, as the host saves files.
int OpenSavedFile(const char* path);

}  // namespace host

#endif  // HOST_SRC_OWN_OUTPUT_CHANNEL_H_
