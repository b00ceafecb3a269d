/*
 * Allocates the per-piece row buffers and builds the set of four. Each piece's arrays come
 * zero-filled from calloc and are released by the FreeDeleter's free. allocate and build reset
 * their object first, so a failed call leaves it empty rather than half built.
 */
#include "InterlacedRowBuffers.h"

#include "CodecAssert.h"
#include "H261LikeEncoding.h"

#include <cstring>
#include <new>

namespace jyv {

// A finished block fits its share of a row, and coding a row touches at most
// the slack beyond its blocks' shares (a row of one block the most: every
// further block adds less than its share).
static_assert(kMaxBlockBits <= 8 * kRowBytesPerBlock, "a coded block outgrows its share");
static_assert(maxBlockRowTouchedBytes(1) <= kRowBytesPerBlock + kRowBufferSlack, "too little slack");

namespace {

// A count of 0 becomes 1, so a piece with no rows still gets a non-null pointer; calloc may return
// null for size 0, which allocate would read as running out of memory.
template <typename T>
T* allocateZeroed(size_t count)
{
    return static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
}

} // namespace

bool InterlacedRowInfo::allocate(int piece, int blocksW, int blocksH)
{
    *this = InterlacedRowInfo();
    const int rowStep = InterlacedRowSet::kCount;
    // The piece owns rows piece, piece + 4, and so on below blocksH. With blocksH = 10, piece 1
    // gets (4 + 10 - 1 - 1) / 4 = 3 rows (1, 5, 9) and piece 2 gets 11 / 4 = 2 rows (2, 6); a
    // piece at or past blocksH gets none.
    const int numRows = blocksH > piece ? (rowStep + blocksH - 1 - piece) / rowStep : 0;
    const size_t rowCapacity = static_cast<size_t>(kRowBytesPerBlock) * blocksW;
    const size_t blocks = static_cast<size_t>(blocksW) * numRows;

    m_data.reset(allocateZeroed<uint8_t>(rowCapacity * numRows + kRowBufferSlack));
    m_rowSizes.reset(allocateZeroed<uint32_t>(numRows));
    m_rowOffsets.reset(allocateZeroed<uint32_t>(numRows));
    m_blockTypes.reset(allocateZeroed<uint8_t>(blocks));
    m_pending.reset(allocateZeroed<uint8_t>(blocks));
    // Reassigning an empty object frees whichever arrays did succeed.
    if (!m_data || !m_rowSizes || !m_rowOffsets || !m_blockTypes || !m_pending) {
        *this = InterlacedRowInfo();
        return false;
    }
    m_numRows = numRows;
    m_rowCapacity = static_cast<int>(rowCapacity);
    m_blocksW = blocksW;
    m_firstRow = piece;
    m_rowStep = rowStep;
    // Runs after m_numRows and m_blocksW are set, because it sizes its fill from them.
    setAllPending();
    return true;
}

// row counts the piece's own rows from 0; the result points at blocksW entries.
uint8_t* InterlacedRowInfo::BlockTypes(int row)
{
    CODEC_ASSERT(row < m_numRows);
    return m_blockTypes.get() + static_cast<size_t>(row) * m_blocksW;
}

uint8_t* InterlacedRowInfo::Pending(int row)
{
    CODEC_ASSERT(row < m_numRows);
    return m_pending.get() + static_cast<size_t>(row) * m_blocksW;
}

uint32_t InterlacedRowInfo::rowOffset(int row) const
{
    CODEC_ASSERT(row < m_numRows);
    return m_rowOffsets[row];
}

uint32_t InterlacedRowInfo::rowSize(int row) const
{
    CODEC_ASSERT(row < m_numRows);
    return m_rowSizes[row];
}

void InterlacedRowInfo::setAllPending()
{
    if (m_pending)
        std::memset(m_pending.get(), 1, static_cast<size_t>(m_blocksW) * m_numRows);
}

void InterlacedRowInfo::SetEncodedRowData(int row, uint32_t offset, uint32_t size)
{
    CODEC_ASSERT(row < m_numRows);
    m_rowOffsets[row] = offset;
    m_rowSizes[row] = size;
}

// Reads from data() at the recorded offset; a size of 0 copies nothing and leaves dst untouched.
int InterlacedRowInfo::CopyRowTo(uint8_t* dst, int row) const
{
    CODEC_ASSERT(row < m_numRows);
    const uint32_t size = m_rowSizes[row];
    if (size > 0)
        std::memcpy(dst, m_data.get() + m_rowOffsets[row], size);
    return static_cast<int>(size);
}

// If one piece fails, the unique_ptr frees the pieces built so far; the set takes them only once
// all four succeed.
bool InterlacedRowSet::build(int blocksW, int blocksH)
{
    clear();
    std::unique_ptr<InterlacedRowInfo[]> infos(new (std::nothrow) InterlacedRowInfo[kCount]);
    if (!infos)
        return false;
    for (int i = 0; i < kCount; ++i) {
        if (!infos[i].allocate(i, blocksW, blocksH))
            return false;
    }
    m_infos = std::move(infos);
    m_count = kCount;
    m_totalRows = blocksH;
    m_rowCapacity = kRowBytesPerBlock * blocksW;
    return true;
}

void InterlacedRowSet::clear()
{
    m_infos.reset();
    m_count = 0;
    m_totalRows = 0;
    m_rowCapacity = 0;
}

InterlacedRowInfo& InterlacedRowSet::info(int piece)
{
    CODEC_ASSERT(piece >= 0 && piece < m_count);
    return m_infos[piece];
}

} // namespace jyv
