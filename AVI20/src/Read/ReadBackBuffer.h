#pragma once
#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

namespace AVI20 {
namespace Read {

// A read buffer of its own over the writer's stream buffer, which may have
// none (see Write::Stream), for the finaliser's walk over the chunk headers
// of the file it wrote: a few bytes per chunk, chunk after chunk.
//
// Seeks cost nothing until the next read, and none within the block. A
// block continues where the last one ended, reading through a short gap,
// so a walk over small chunks reads the file in large pieces without a
// seek; after a longer jump a small block is read there, so a walk over
// large chunks reads little more than their headers. The source is
// positioned only for such a jump (and is left where the last block
// ended), so nothing else may move it while this buffer reads it.
class ReadBackBuffer : public std::streambuf {
 public:
  explicit ReadBackBuffer(std::streambuf* source);
  // The stream to read through.
  std::istream& In() { return _In; }

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios::openmode which) override;

 private:
  // The read position: in the block, or where the next read starts.
  std::uint64_t Here() const { return _BlockPos + std::uint64_t(gptr() - eback()); }
  void DropBlock(std::uint64_t pos);

  std::streambuf* _Source;
  std::vector<char> _Block;
  std::uint64_t _BlockPos = 0;  // the file position of eback()
  // Where the source stands: the end of the last block read, or -1 when
  // that is not known.
  std::int64_t _SourcePos = -1;
  std::istream _In{this};
};

}  // namespace Read
}  // namespace AVI20
