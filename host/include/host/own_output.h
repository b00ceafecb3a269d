// The host's own output (standard output, standard error and the files it
// saves), kept out of reach of the store's file size limit.
//
// A full store is made with the process's file size limit
// (pp_stub::SetStoreFullAfter), which would cut every regular file the
// process writes, a redirected standard output among them. So before the
// first limit is set the host hands its output to a helper: its own program
// started again, with no limit. File descriptors 1 and 2 become pipes that
// the helper copies to the original ones, and the files the host saves are
// written by the helper on request. Runs that never set a limit start no
// helper and write everything themselves. When descriptors 1 and 2 are one
// file ("> log 2>&1"), both go through one pipe, so their order is kept. An
// original file whose reader goes away ends the host by SIGPIPE, as it
// would end a host that wrote there itself.
#ifndef HOST_OWN_OUTPUT_H_
#define HOST_OWN_OUTPUT_H_

#include <stddef.h>

#include <initializer_list>
#include <string>

namespace host {

// For main(), before anything else: true when this process was started as
// the helper; it has then done its work and *exit_code is what to return.
// A program that never calls it cannot start a helper.
bool RunAsOutputHelper(int* exit_code);

// Starts the helper and moves descriptors 1 and 2 onto it; once is enough,
// later calls only say whether it runs. False when it cannot start (nothing
// changed then). Thread-safe.
bool KeepOwnOutputApart();

// One run of a saved file's bytes.
struct FileBytes {
  const void* data;
  size_t size;
};

// Writes the parts, in order, as the file `path` (created, or emptied
// first): through the helper when it runs, else directly. True once the
// whole file is written and closed; false at once for a path longer than
// any file's name (64 KiB). Thread-safe; a save that waits on its file (a
// FIFO nobody reads) waits as long as the file does, or until the run ends.
bool SaveFile(const std::string& path, std::initializer_list<FileBytes> parts);

// For every way the host ends, from any thread: flushes standard output and
// standard error, gives descriptors 1 and 2 back their original files,
// fails a save still waiting on the helper, and waits until the helper has
// written everything else it was handed and ended; that wait is bounded,
// and whatever else is running takes no part in it. Later output goes
// straight to the original files, and later saved files are written
// directly. Nothing to do when no helper runs.
//
// When the reader of an original file went away (a pipe closed early, as
// "| head -1" closes it), the host's output was cut: the helper took no
// more of it (a later write by the host met a closed pipe), and here the
// process ends by SIGPIPE, as writing to that file itself would have ended
// it, instead of returning.
void FinishOwnOutput();

}  // namespace host

#endif  // HOST_OWN_OUTPUT_H_
