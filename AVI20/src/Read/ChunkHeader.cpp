/*
 * Parses one RIFF chunk header: the id and stored size, and for 'LIST' and 'RIFF' the list type
 * that then stands in for the id.
 */
#include "AVI20/Read/ChunkHeader.h"

#include "AVI20/Read/Stream.h"
#include "Utl.h"

namespace AVI20 {
namespace Read {

ChunkHeader ChunkHeader::Read(Stream& stream) {
  ChunkHeader h;
  const std::int64_t pos = stream.Position();
  // A failed stream reports -1; the position is then recorded as 0.
  h._Pos = pos < 0 ? 0 : std::uint64_t(pos);
  DWORD idAndSize[2] = {0, 0};
  stream.ReadRecord(idAndSize);
  h._Fcc = idAndSize[0];
  h._ChunkSize = idAndSize[1];
  h._IsList = h._Fcc == FCC("LIST") || h._Fcc == FCC("RIFF");
  if (h._IsList) {
    // Cleared first, so the 'LIST' or 'RIFF' id is not kept as the list type.
    h._Fcc = 0;
    stream.ReadRecord(h._Fcc);
  }
  return h;
}

std::string ChunkHeader::Name() const { return FCCtoString(_Fcc); }

}  // namespace Read
}  // namespace AVI20
