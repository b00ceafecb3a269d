// Row buffers of the four pieces of a picture. Piece i holds the block rows
// r with r mod 4 = i: their block types, look-ahead pending flags and where
// their coded bytes lie, which carry a frame between the engine and the
// piece's session. A compressor session codes its rows into the piece's own
// buffer; a decompressor session reads them where they lie in the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace jyv {

// Bytes reserved for the coded stream of one block in a row buffer.
constexpr int kRowBytesPerBlock = 387;

// Room beyond a piece's rows: the plane coder writes a plane's transform
// attempt before it may fall back to raw mode and stores whole 32-bit words,
// so it touches bytes past what the finished rows keep.
constexpr size_t kRowBufferSlack = 512;

class InterlacedRowInfo {
public:
    InterlacedRowInfo() = default;
    InterlacedRowInfo(const InterlacedRowInfo&) = delete;
    InterlacedRowInfo& operator=(const InterlacedRowInfo&) = delete;
    InterlacedRowInfo(InterlacedRowInfo&&) = default;
    InterlacedRowInfo& operator=(InterlacedRowInfo&&) = default;

    // Sets up piece `piece` of a grid of blocksW x blocksH blocks with every
    // pending flag at 1. False when memory runs out (the piece is then empty).
    bool allocate(int piece, int blocksW, int blocksH);

    int numRows() const { return m_numRows; }
    int rowCapacity() const { return m_rowCapacity; }
    int blocksW() const { return m_blocksW; }
    int firstRow() const { return m_firstRow; }
    int rowStep() const { return m_rowStep; }

    // Bytes the piece's rows may occupy in data(): numRows * rowCapacity.
    size_t dataCapacity() const { return static_cast<size_t>(m_numRows) * m_rowCapacity; }
    // The coded bytes; writable beyond dataCapacity() by kRowBufferSlack.
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }

    uint8_t* BlockTypes(int row);
    uint8_t* Pending(int row);
    uint32_t rowOffset(int row) const;
    uint32_t rowSize(int row) const;

    void setAllPending();

    // Records where a row's `size` coded bytes lie: at `offset` in data() for
    // a row a session has just coded, in the frame for a row of a frame being
    // decoded (the decoder reads them there, uncopied).
    void SetEncodedRowData(int row, uint32_t offset, uint32_t size);
    // Copies the row's bytes to dst and returns their count.
    int CopyRowTo(uint8_t* dst, int row) const;

private:
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    template <typename T>
    using Array = std::unique_ptr<T[], FreeDeleter>;

    int m_numRows = 0;
    int m_rowCapacity = 0;
    int m_blocksW = 0;
    int m_firstRow = 0;
    int m_rowStep = 4;
    Array<uint8_t> m_data;
    Array<uint32_t> m_rowSizes;
    Array<uint32_t> m_rowOffsets;
    Array<uint8_t> m_blockTypes;
    Array<uint8_t> m_pending;
};

// The engine's four row buffers.
class InterlacedRowSet {
public:
    static constexpr int kCount = 4;

    // Rebuilds the set for a grid of blocksW x blocksH blocks. False when
    // memory runs out (the set is then empty).
    bool build(int blocksW, int blocksH);
    void clear();

    int count() const { return m_count; }
    int totalRows() const { return m_totalRows; }
    int rowCapacity() const { return m_rowCapacity; }
    InterlacedRowInfo& info(int piece);

private:
    int m_count = 0;
    int m_totalRows = 0;
    int m_rowCapacity = 0;
    std::unique_ptr<InterlacedRowInfo[]> m_infos;
};

} // namespace jyv
