/*
 * Classifies a chunk id by its low two bytes ('ix') or its high two bytes ('db', 'dc', 'wb'),
 * keeping the stream number it carries.
 */
#include "FCCParser.h"

#include "Check.h"
#include "Utl.h"

namespace AVI20 {

FCCParser::FCCParser(FOURCC fcc) : _Pattern(fcc), _StreamIndex(-1) {
  const FOURCC head = fcc & 0xffff;
  const FOURCC tail = fcc >> 16;
  if (head == (FCC("ix##") & 0xffff)) {
    _Pattern = FCC("ix##");
    _StreamIndex = StreamIdxFromFCC(fcc);
  }
  // Runs after the 'ix' test, so an id matching both keeps the data pattern.
  for (FOURCC pattern : {FCC("##db"), FCC("##dc"), FCC("##wb")}) {
    if (tail == pattern >> 16) {
      _Pattern = pattern;
      _StreamIndex = StreamIdxFromFCC(fcc);
    }
  }
}

int FCCParser::StreamIndex() const {
  // Ids matching no pattern keep -1, so asking their stream number aborts.
  AVI20_CHECK(_StreamIndex >= 0);
  return _StreamIndex;
}

}  // namespace AVI20
