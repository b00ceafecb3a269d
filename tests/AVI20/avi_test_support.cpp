/*
 * Backs the AVI tests. MemFileBuf keeps one position shared by reads and writes; it reads through
 * a get area that it drops on each write or seek, and it fails, clips or silently loses writes
 * according to its limits. The rest builds RIFF bytes by hand, walks a finished file's OpenDML
 * super and standard indexes without the library, parses ffprobe's packet list and makes fixed
 * test data.
 */
#include "avi_test_support.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "support/outside_tools.h"

namespace avitest {

// Reads go through a get area over the bytes, as a file's buffer would, so
// short skips and peeks cost no call each; any write or seek drops it.
void MemFileBuf::DropGetArea() {
  // The get area always starts at byte 0 of the data, so its offset is the absolute position to
  // keep.
  if (!eback()) return;
  _Pos = std::uint64_t(gptr() - eback());
  setg(nullptr, nullptr, nullptr);
}

MemFileBuf::int_type MemFileBuf::overflow(int_type c) {
  // An eof argument only asks for a flush, which succeeds: there is nothing buffered on the put
  // side.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize MemFileBuf::xsputn(const char* s, std::streamsize n) {
  DropGetArea();
  // The budget set by DropWritesAfter is spent: the write reports full success and moves the
  // position, but no byte lands.
  if (_WritesLeft == 0) {
    _Dropped = true;
    _Pos += std::uint64_t(n);  // as the writer believes
    return n;
  }
  // Each call counts as one write, whatever its size; UINT64_MAX means no budget was set.
  if (_WritesLeft != UINT64_MAX) --_WritesLeft;
  // _Written counts every byte ever stored, rewrites included, and a write that would cross the
  // limit is refused whole: with a limit of 100 and 90 written, a 20-byte write stores nothing.
  if (_Written + std::uint64_t(n) > _WriteLimit) return 0;  // the store refuses
  if (_Pos >= _SizeLimit) return 0;                         // the store is full
  // A write that reaches the size limit keeps its front part: with a limit of 100 at position 95,
  // a 10-byte write stores 5 and returns 5.
  n = std::streamsize(std::min<std::uint64_t>(std::uint64_t(n), _SizeLimit - _Pos));
  _Written += std::uint64_t(n);
  // A write after a seek past the end grows the data, and resize zero-fills the gap.
  if (_Data.size() < _Pos + std::uint64_t(n)) _Data.resize(_Pos + std::uint64_t(n));
  std::copy(s, s + n, _Data.begin() + std::ptrdiff_t(_Pos));
  _Pos += std::uint64_t(n);
  return n;
}

MemFileBuf::int_type MemFileBuf::underflow() {
  DropGetArea();
  if (_Pos >= _Data.size()) return traits_type::eof();
  char* bytes = reinterpret_cast<char*>(_Data.data());
  // The get area spans all the data from byte 0 to the end, so reads up to the end need no further
  // call and DropGetArea can recover the position.
  setg(bytes, bytes + _Pos, bytes + _Data.size());
  return traits_type::to_int_type(*gptr());
}

MemFileBuf::pos_type MemFileBuf::seekoff(off_type off, std::ios::seekdir dir,
                                         std::ios::openmode which) {
  DropGetArea();
  const off_type base = dir == std::ios::beg   ? 0
                        : dir == std::ios::cur ? off_type(_Pos)
                                               : off_type(_Data.size());
  return seekpos(pos_type(base + off), which);
}

MemFileBuf::pos_type MemFileBuf::seekpos(pos_type pos, std::ios::openmode) {
  DropGetArea();
  // A negative target is refused with the streambuf failure value, -1.
  if (off_type(pos) < 0) return pos_type(off_type(-1));
  _Pos = std::uint64_t(off_type(pos));  // like a file, beyond the end is allowed
  return pos;
}

std::uint64_t Find(const Bytes& b, const std::string& fcc, std::uint64_t from) {
  auto it = std::search(b.begin() + std::ptrdiff_t(from), b.end(), fcc.begin(), fcc.end());
  // UINT64_MAX when `fcc` does not occur.
  return it == b.end() ? UINT64_MAX : std::uint64_t(it - b.begin());
}

RiffBuilder& RiffBuilder::Open(const std::string& id, const std::string& type) {
  Raw(id.data(), 4);
  // Remembers where the size field sits, so that End can patch it.
  _Open.push_back(_Bytes.size());
  const std::uint32_t zero = 0;
  Raw(&zero, 4);
  return Raw(type.data(), 4);
}

RiffBuilder& RiffBuilder::End() {
  const std::uint64_t sizePos = _Open.back();
  _Open.pop_back();
  // The size counts everything after its own field, type included; the pad byte is added after the
  // patch and stays out of the size. Open then a 3-byte Chunk: 4 type + 8 header + 3 data + 1 pad
  // gives 16.
  PutU32(_Bytes, sizePos, std::uint32_t(_Bytes.size() - sizePos - 4));
  if (_Bytes.size() & 1) _Bytes.push_back(0);
  return *this;
}

RiffBuilder& RiffBuilder::Chunk(const std::string& id, const void* data, std::uint32_t size) {
  Raw(id.data(), 4);
  Raw(&size, 4);
  Raw(data, size);
  // RIFF data is padded to an even length, while the size field keeps the unpadded length.
  if (size & 1) _Bytes.push_back(0);
  return *this;
}

RiffBuilder& RiffBuilder::Raw(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  _Bytes.insert(_Bytes.end(), p, p + size);
  return *this;
}

std::vector<std::uint64_t> SuperIndexPositions(const Bytes& file) {
  std::vector<std::uint64_t> found;
  // hdrl's size field sits at 16, after the 12-byte RIFF header and the list's id, so the list
  // ends at 20 plus that size; its subchunks begin at 24.
  const std::uint64_t hdrlEnd = 20 + U32(file, 16);
  for (std::uint64_t pos = 24; pos + 8 <= hdrlEnd;) {
    const std::uint32_t size = U32(file, pos + 4);
    if (Fcc(file, pos) == "LIST" && Fcc(file, pos + 8) == "strl") {
      for (std::uint64_t in = pos + 12; in + 8 <= pos + 8 + size;
           in += 8 + ((U32(file, in + 4) + 1) & ~1u))
        if (Fcc(file, in) == "indx") found.push_back(in);
    }
    // Steps over the chunk with its pad: a 5-byte chunk moves the position by 8 + 6.
    pos += 8 + ((size + 1) & ~1u);
  }
  return found;
}

std::vector<IndexedChunk> WalkIndex(const Bytes& file, std::uint64_t indxPos) {
  std::vector<IndexedChunk> chunks;
  // The super index holds its entry count at +12 and its 16-byte entries from +32; each entry has
  // the standard index's position first, then its size at +8.
  const std::uint32_t inUse = U32(file, indxPos + 12);
  for (std::uint32_t k = 0; k < inUse; ++k) {
    const std::uint64_t ix = U64(file, indxPos + 32 + 16 * k);
    EXPECT_EQ(Fcc(file, ix).substr(0, 2), "ix");
    EXPECT_EQ(U32(file, indxPos + 40 + 16 * k), U32(file, ix + 4) + 8);
    EXPECT_EQ(U16(file, ix + 8), 2u);
    // Each standard index must have two dwords per entry (+8) and be an index of chunks (+11); its
    // base offset is at +20 and its entries start at +32.
    EXPECT_EQ(file.at(ix + 11), 1u);
    const std::uint32_t entries = U32(file, ix + 12);
    const std::uint64_t base = U64(file, ix + 20);
    for (std::uint32_t e = 0; e < entries; ++e) {
      const std::uint32_t offset = U32(file, ix + 32 + 8 * e);
      const std::uint32_t size = U32(file, ix + 36 + 8 * e);
      // Bit 31 of the size marks a chunk that is not a keyframe: 0x80000200 gives 512 bytes, not a
      // keyframe.
      const IndexedChunk chunk{base + offset, size & 0x7fffffffu, !(size & 0x80000000u)};
      // Entry offsets point at chunk data, so the chunk header's size field sits 4 bytes before.
      EXPECT_EQ(U32(file, chunk.dataPos - 4), chunk.size) << "entry " << e;
      chunks.push_back(chunk);
    }
  }
  return chunks;
}

std::ostream& operator<<(std::ostream& os, const Packet& p) {
  return os << "{" << p.stream << " " << p.size << " @" << p.pos << (p.keyframe ? " K" : "") << "}";
}

std::string Ffprobe(std::vector<std::string> args, const std::string& path) {
  args.insert(args.begin(), {"ffprobe", "-v", "error"});
  args.push_back(path);
  const vantle_test::CommandResult run = vantle_test::RunCommand(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

std::vector<std::vector<Packet>> FfprobePackets(const std::string& path) {
  const std::string csv =
      Ffprobe({"-show_entries", "packet=stream_index,size,pos,flags", "-of", "csv=p=0"}, path);
  std::vector<std::vector<Packet>> streams(2);
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    Packet p{};
    char flags[8] = {};
    unsigned long long pos = 0;
    // %7s keeps the flags within the 8-byte buffer; a line without all four fields is skipped, and
    // packets of other streams are dropped.
    if (std::sscanf(line.c_str(), "%d,%u,%llu,%7s", &p.stream, &p.size, &pos, flags) != 4) continue;
    p.pos = pos;
    p.keyframe = flags[0] == 'K';
    if (p.stream >= 0 && p.stream < 2) streams[std::size_t(p.stream)].push_back(p);
  }
  return streams;
}

Bytes RandomBytes(std::size_t n, std::uint64_t seed) {
  Bytes out(n);
  // Xorshift over a state scrambled from the seed; the +1 keeps seed 0 from starting at zero, a
  // state xorshift would never leave.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = std::uint8_t(x >> 24);
  }
  return out;
}

AVI20::WaveFormatEx AdpcmFormat44100Stereo() {
  // A stereo block of 2048 bytes holds 14 header bytes plus 2034 bytes of nibbles, that is 2034
  // samples a channel, plus the 2 samples in the header: 2036.
  const std::uint16_t channels = 2, blockAlign = 2048, samplesPerBlock = 2036;
  const std::int16_t coefficients[14] = {256, 0,   512, -256, 0,    0,   192,
                                         64,  240, 0,   460,  -208, 392, -232};
  // An 18-byte base record with cbSize 32, then samples per block, the coefficient count of 7 and
  // seven 4-byte pairs: 50 bytes.
  Bytes record(50);
  PutU16(record, 0, AVI20::kFormatTagMSADPCM);
  PutU16(record, 2, channels);
  PutU32(record, 4, 44100);
  // 44100 × 2048 / 2036, rounded.
  PutU32(record, 8, 44361);
  PutU16(record, 12, blockAlign);
  PutU16(record, 14, 4);
  PutU16(record, 16, 32);
  PutU16(record, 18, samplesPerBlock);
  PutU16(record, 20, 7);
  std::memcpy(&record[22], coefficients, sizeof coefficients);
  return AVI20::WaveFormatEx(record.data(), record.size());
}

}  // namespace avitest
