#pragma once
// Scalar types and the packed records of the AVI and OpenDML formats, stored
// in files exactly as laid out here (little-endian, no gaps).
#include <cstdint>

namespace AVI20 {

using FOURCC = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the records are read and written in host byte order");

// Four characters with the first in the lowest byte, so that storing the
// value little-endian puts them in reading order: FCC("movi").
constexpr FOURCC FCC(const char (&s)[5]) {
  return FOURCC(std::uint8_t(s[0])) | FOURCC(std::uint8_t(s[1])) << 8 |
         FOURCC(std::uint8_t(s[2])) << 16 | FOURCC(std::uint8_t(s[3])) << 24;
}

constexpr WORD kFormatTagPCM = 1;
constexpr WORD kFormatTagMSADPCM = 2;

// 'avih' dwFlags of a capture file: has an index, interleaved, was captured.
constexpr DWORD kAVIF_HASINDEX = 0x10;
constexpr DWORD kAVIF_ISINTERLEAVED = 0x100;
constexpr DWORD kAVIF_WASCAPTUREFILE = 0x10000;

// 'idx1' dwFlags of a keyframe; bit 31 of a standard index entry's size marks
// a chunk that is not a keyframe.
constexpr DWORD kAVIIF_KEYFRAME = 0x10;
constexpr DWORD kNonKeyframeBit = 0x80000000u;

// A file declaring more streams than this is not read.
constexpr int kMaxStreams = 50;

#pragma pack(push, 1)

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;  // extra format bytes that follow these 18
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  WORD biPlanes;
  WORD biBitCount;
  FOURCC biCompression;
  DWORD biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct AVISTREAMHEADER {
  FOURCC fccType;
  FOURCC fccHandler;
  DWORD dwFlags;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwInitialFrames;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  struct {
    std::int16_t left, top, right, bottom;
  } rcFrame;
};

struct AVIMAINHEADER {
  DWORD dwMicroSecPerFrame;
  DWORD dwMaxBytesPerSec;
  DWORD dwPaddingGranularity;
  DWORD dwFlags;
  DWORD dwTotalFrames;
  DWORD dwInitialFrames;
  DWORD dwStreams;
  DWORD dwSuggestedBufferSize;
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwReserved[4];
};

// Header of an OpenDML super index ('indx'), after the chunk's id and size.
struct AVISUPERINDEXHEADER {
  WORD wLongsPerEntry;  // 4
  std::uint8_t bIndexSubType;
  std::uint8_t bIndexType;  // 0: index of indexes
  DWORD nEntriesInUse;
  FOURCC dwChunkId;
  DWORD dwReserved[3];
};

struct AVISUPERINDEXENTRY {
  std::uint64_t qwOffset;  // file position of a standard index chunk
  DWORD dwSize;            // that whole chunk, header included
  DWORD dwDuration;
};

// Header of an OpenDML standard index ('ix##'), after the chunk's id and size.
struct AVISTDINDEXHEADER {
  WORD wLongsPerEntry;  // 2
  std::uint8_t bIndexSubType;
  std::uint8_t bIndexType;  // 1: index of chunks
  DWORD nEntriesInUse;
  FOURCC dwChunkId;
  std::uint64_t qwBaseOffset;
  DWORD dwReserved;
};

struct AVISTDINDEX_ENTRY {
  DWORD dwOffset;  // chunk data position - qwBaseOffset
  DWORD dwSize;    // bit 31 set: not a keyframe
};

// One entry of the AVI 1.0 index 'idx1'.
struct AVIINDEXENTRY {
  FOURCC ckid;
  DWORD dwFlags;
  DWORD dwChunkOffset;
  DWORD dwChunkLength;
};

#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(AVISTREAMHEADER) == 56);
static_assert(sizeof(AVIMAINHEADER) == 56);
static_assert(sizeof(AVISUPERINDEXHEADER) == 24);
static_assert(sizeof(AVISUPERINDEXENTRY) == 16);
static_assert(sizeof(AVISTDINDEXHEADER) == 24);
static_assert(sizeof(AVISTDINDEX_ENTRY) == 8);
static_assert(sizeof(AVIINDEXENTRY) == 16);

}  // namespace AVI20
