#pragma once
#include "AVI20/Types.h"

namespace AVI20 {

// Classifies a chunk id: 'ix##', '##db', '##dc' or '##wb' with the stream
// number it carries, or the id itself with no stream number.
class FCCParser {
 public:
  explicit FCCParser(FOURCC fcc);

  FOURCC Pattern() const { return _Pattern; }
  bool HasStreamIndex() const { return _StreamIndex >= 0; }
  // Only for ids that carry a stream number.
  int StreamIndex() const;

 private:
  FOURCC _Pattern;
  int _StreamIndex;
};

}  // namespace AVI20
