#pragma once
#include <vector>

#include "AVI20/Write/Stream.h"
#include "AVI20/Write/Writer.h"

namespace AVI20 {
namespace Write {

// Turns a file in the writer's capture layout into a finished OpenDML file:
// reads it back through the same stream and overwrites, in place, every
// standard index, the first segment's 'idx1', the sizes of every 'movi'
// list, the main header, each stream header's length and buffer size, the
// OpenDML header, every super index and the size of the last RIFF, in this
// order, so that the file loads whole at whichever write it stops (each
// index's entries go before its header). Nothing is moved.
// A torn last chunk (one the file ends inside) is left out: the sizes and
// indexes end before it. Flushes the stream and reports whether everything
// reached it. Once the file was read back, `contents` (when given) gets what
// the completed file indexes, stream by stream.
Status FillOutAVIIndex(Stream& stream, std::vector<StreamContents>* contents = nullptr);

}  // namespace Write
}  // namespace AVI20
