#pragma once
// Test helpers: an in-memory file with one shared read/write position (as a
// file has) that can refuse writes once a number of bytes went in (a failing
// store) or past a size (a full store), or lose every write after the k-th
// (a killed process), little-endian field access, a small
// RIFF builder for hand-made files, an independent walk over a finished
// file's indexes, and the packets ffprobe reads.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "AVI20/Types.h"
#include "AVI20/WaveFormatEx.h"

namespace avitest {

using Bytes = std::vector<std::uint8_t>;

class MemFileBuf : public std::streambuf {
 public:
  // Writes beyond `writeLimit` bytes in all fail (a failing store). Bytes at
  // or past `sizeLimit` are refused, the part of a write before it kept (a
  // full store: the file cannot grow, what it holds can be overwritten).
  explicit MemFileBuf(Bytes data = {}, std::uint64_t writeLimit = UINT64_MAX,
                      std::uint64_t sizeLimit = UINT64_MAX)
      : _Data(std::move(data)), _WriteLimit(writeLimit), _SizeLimit(sizeLimit) {}
  const Bytes& data() const { return _Data; }
  std::uint64_t written() const { return _Written; }
  // From now on, the first `writes` writes go in and every later one is
  // lost, though it seems to succeed: a process killed after its k-th write.
  void DropWritesAfter(std::uint64_t writes) { _WritesLeft = writes; }
  bool dropped() const { return _Dropped; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type underflow() override;
  pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode) override;
  pos_type seekpos(pos_type pos, std::ios::openmode which) override;

 private:
  void DropGetArea();

  Bytes _Data;
  std::uint64_t _Pos = 0;
  std::uint64_t _Written = 0;
  std::uint64_t _WriteLimit;
  std::uint64_t _SizeLimit;
  std::uint64_t _WritesLeft = UINT64_MAX;
  bool _Dropped = false;
};

// A read-write stream over a MemFileBuf.
class MemFile : public std::iostream {
 public:
  explicit MemFile(Bytes data = {}, std::uint64_t writeLimit = UINT64_MAX,
                   std::uint64_t sizeLimit = UINT64_MAX)
      : std::iostream(nullptr), _Buf(std::move(data), writeLimit, sizeLimit) {
    rdbuf(&_Buf);
  }
  const Bytes& data() const { return _Buf.data(); }
  // Bytes written in all, rewrites included.
  std::uint64_t written() const { return _Buf.written(); }
  void DropWritesAfter(std::uint64_t writes) { _Buf.DropWritesAfter(writes); }
  // A write was lost.
  bool dropped() const { return _Buf.dropped(); }

 private:
  MemFileBuf _Buf;
};

// Little-endian fields of a file's bytes (bounds-checked).
template <typename T>
T Get(const Bytes& b, std::uint64_t pos) {
  (void)b.at(pos + sizeof(T) - 1);
  T v;
  std::memcpy(&v, b.data() + pos, sizeof v);
  return v;
}
template <typename T>
void Put(Bytes& b, std::uint64_t pos, T v) {
  (void)b.at(pos + sizeof(T) - 1);
  std::memcpy(b.data() + pos, &v, sizeof v);
}
inline std::uint16_t U16(const Bytes& b, std::uint64_t pos) { return Get<std::uint16_t>(b, pos); }
inline std::uint32_t U32(const Bytes& b, std::uint64_t pos) { return Get<std::uint32_t>(b, pos); }
inline std::uint64_t U64(const Bytes& b, std::uint64_t pos) { return Get<std::uint64_t>(b, pos); }
inline std::string Fcc(const Bytes& b, std::uint64_t pos) {
  const std::uint32_t v = U32(b, pos);
  return std::string(reinterpret_cast<const char*>(&v), 4);
}
inline void PutU32(Bytes& b, std::uint64_t pos, std::uint32_t v) { Put(b, pos, v); }
inline void PutU16(Bytes& b, std::uint64_t pos, std::uint16_t v) { Put(b, pos, v); }

// Finds the first chunk id `fcc` at or after `from` (a plain byte search).
std::uint64_t Find(const Bytes& b, const std::string& fcc, std::uint64_t from = 0);

// Builds RIFF files by hand: lists are closed with their sizes patched.
class RiffBuilder {
 public:
  RiffBuilder& Riff(const std::string& form) { return Open("RIFF", form); }
  RiffBuilder& List(const std::string& type) { return Open("LIST", type); }
  RiffBuilder& End();
  RiffBuilder& Chunk(const std::string& id, const void* data, std::uint32_t size);
  template <typename Record>
  RiffBuilder& Chunk(const std::string& id, const Record& r) {
    return Chunk(id, &r, sizeof r);
  }
  RiffBuilder& Raw(const void* data, std::size_t size);
  std::uint64_t Size() const { return _Bytes.size(); }
  Bytes Take() { return std::move(_Bytes); }

 private:
  RiffBuilder& Open(const std::string& id, const std::string& type);
  Bytes _Bytes;
  std::vector<std::uint64_t> _Open;
};

// One chunk as a finished file's OpenDML indexes list it.
struct IndexedChunk {
  std::uint64_t dataPos;
  std::uint32_t size;
  bool keyframe;
  bool operator==(const IndexedChunk& o) const {
    return dataPos == o.dataPos && size == o.size && keyframe == o.keyframe;
  }
};

// Positions of the 'indx' chunks of the streams, in 'strl' order, found by
// walking the header list.
std::vector<std::uint64_t> SuperIndexPositions(const Bytes& file);
// The chunks listed by the super index at `indxPos` and the standard indexes
// it names, each checked to point at a chunk header of the same size.
std::vector<IndexedChunk> WalkIndex(const Bytes& file, std::uint64_t indxPos);

// One packet as ffprobe lists it.
struct Packet {
  int stream;
  std::uint32_t size;
  std::uint64_t pos;
  bool keyframe;
  bool operator==(const Packet& o) const {
    return stream == o.stream && size == o.size && pos == o.pos && keyframe == o.keyframe;
  }
};
std::ostream& operator<<(std::ostream& os, const Packet& p);

// What ffprobe prints with these arguments for the file at `path`.
std::string Ffprobe(std::vector<std::string> args, const std::string& path);
// The packets of streams 0 and 1 of the file at `path`, in order, as ffprobe
// reads them.
std::vector<std::vector<Packet>> FfprobePackets(const std::string& path);

// Deterministic pseudo-random bytes.
Bytes RandomBytes(std::size_t n, std::uint64_t seed);

// The Microsoft ADPCM format of 44100 Hz stereo, built from plain values.
AVI20::WaveFormatEx AdpcmFormat44100Stereo();

}  // namespace avitest
