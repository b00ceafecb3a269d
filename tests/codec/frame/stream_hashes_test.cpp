// The coded bytes and decoded pixels of whole sequences, pinned by hash at
// every quantisation level and every instruction-set level: the format is
// frozen, and so is what the encoder writes. The constants were taken from
// the engine before any speed work; a change of either kind of hash means
// that recordings or their playback changed.
//
// Two kinds of input: a drawn page that scrolls on every frame (always
// there), and the first frames of the screen recordings of the corpus, decoded
// with ffmpeg (skipped, saying so, where the corpus is not installed).
#include "test_pictures.h"

#include "cpu.h"

#include "support/outside_tools.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <tuple>

namespace jyv {
namespace {

constexpr int kLevels = 13; // quantisation levels 2..14

// FNV-1a, 64 bits: small and the same everywhere.
class Hash {
public:
    void add(const uint8_t* bytes, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            m_value = (m_value ^ bytes[i]) * 0x100000001B3ull;
    }
    void add(const Bytes& bytes)
    {
        const uint64_t size = bytes.size(); // the length too, so chunk borders count
        add(reinterpret_cast<const uint8_t*>(&size), sizeof size);
        add(bytes.data(), bytes.size());
    }
    uint64_t value() const { return m_value; }

private:
    uint64_t m_value = 0xCBF29CE484222325ull;
};

std::string hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, v);
    return text;
}

// The chunks of a sequence, and the pictures the player's engine (BGRA) makes
// of them one after another.
struct Hashes {
    uint64_t coded;
    uint64_t decoded;
};

Hashes hashSequence(const std::vector<Rgba>& frames, int level, bool lookAhead, int keyframeInterval)
{
    const std::vector<Bytes> chunks = encodeSequence(frames, level, lookAhead, keyframeInterval);
    Hash coded;
    for (const Bytes& chunk : chunks)
        coded.add(chunk);

    const int width = frames[0].width, height = frames[0].height;
    PelkH263 decoder(0, 0, false);
    EXPECT_EQ(0, decoder.init(width, height, width * 4, PIXEL_FORMAT_BGRA));
    Bytes picture(static_cast<size_t>(width) * height * 4, 0);
    Hash decoded;
    for (const Bytes& chunk : chunks) {
        EXPECT_EQ(0, decoder.tryDecompressFrame(chunk.data(), chunk.size(), picture.data(), picture.size()));
        decoded.add(picture);
    }
    return {coded.value(), decoded.value()};
}

class StreamHashes : public ::testing::TestWithParam<SimdLevel> {
protected:
    StreamHashes()
        : m_level(GetParam())
    {
    }
    ScopedSimdLevel m_level;
};

// Deterministic noise from a position: the same on every platform.
uint32_t mix(uint32_t x, uint32_t y)
{
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    return h ^ (h >> 13);
}

// Frame `frame` of a page of text scrolling up 5 pixels a frame under a fixed
// title bar: dark and blue strokes on text lines, a coloured box and a noisy
// photo that scroll with the page. Most blocks change on every frame; the
// sides are no multiples of 16 and 8, so the edge tiles are coded too.
Rgba scrollingPage(int width, int height, int frame)
{
    Rgba p(width, height, 0xFFFFFFFFu);
    for (int y = 0; y < height; ++y) {
        const int page = y + 5 * frame; // the row of the page shown here
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.at(x, y);
            const uint32_t cell = mix(static_cast<uint32_t>(x / 7), static_cast<uint32_t>(page / 14));
            const int inLine = page % 14;
            if (y < 12) {
                px[0] = 0x30, px[1] = 0x50, px[2] = 0x80; // title bar
            } else if (page % 300 >= 200 && page % 300 < 260 && x >= width / 2 && x < width / 2 + 90) {
                const uint32_t n = mix(static_cast<uint32_t>(x), static_cast<uint32_t>(page));
                px[0] = static_cast<uint8_t>(n), px[1] = static_cast<uint8_t>(n >> 8);
                px[2] = static_cast<uint8_t>(n >> 16); // photo
            } else if (page % 300 >= 100 && page % 300 < 140 && x >= 20 && x < 140) {
                px[0] = 0xE0, px[1] = static_cast<uint8_t>(0xA0 + page % 40), px[2] = 0x40; // box
            } else if (inLine >= 3 && inLine < 12 && cell % 5 != 0
                && (mix(static_cast<uint32_t>(x), static_cast<uint32_t>(page)) & 3) == 0) {
                const bool link = cell % 7 == 0;
                px[0] = link ? 0x10 : 0x20, px[1] = link ? 0x40 : 0x20, px[2] = link ? 0xC0 : 0x20;
            }
        }
    }
    return p;
}

// Look-ahead mode as the recorder runs it and normal mode, 8 frames with a
// keyframe forced at frame 5.
TEST_P(StreamHashes, ScrollingPage)
{
    const struct {
        Hashes lookAhead;
        uint64_t normalCoded;
    } expected[kLevels] = {
        {{0xFEAB12AD0052AC5D, 0xB760BC48AA7102F7}, 0x40A058D3B6E81883},
        {{0x2ECC62AA3778DCC7, 0xAAC3E03EA1042E0D}, 0xB2938406BD620CB7},
        {{0x2A816E779E864BFA, 0xCCED83599817622F}, 0x1C2C5367857C16FA},
        {{0x95864BF4D6A7CD71, 0x7EE9F7427CAB1EAC}, 0xD82D07B05D76E479},
        {{0xE31DFD2D290B2FCC, 0x1BD374B41213DDA9}, 0x30A109137E7AAA4A},
        {{0x3C38AC9A53FB0D26, 0x7C2AC8F05C5479F2}, 0x2BC7EB14C1DC13AE},
        {{0xBF95CB27DA3E0E4E, 0x7664516BD7004719}, 0xAF7DFC5927232DBA},
        {{0x790F21989193A2A7, 0xC79746B7FD05CAC5}, 0xDA864BF124A2B691},
        {{0xA01297AB0121585F, 0x2262EE1EAAB169D1}, 0x4758F1DBFB7EBFDB},
        {{0x73576BD38AF522BC, 0x2384630E24AAC062}, 0xD72CEAC880CB97A2},
        {{0x8FCCA721746B831C, 0xC44129A01110995D}, 0x11847B104ABABEFC},
        {{0x96F0013EDECCF516, 0xE6F6B577C7BF4C1F}, 0x18C64543B45D1876},
        {{0xA94574C7FB79ED81, 0x4A94344E1D3616B4}, 0xC30A72178C56E497},
    };
    std::vector<Rgba> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(scrollingPage(333, 203, i));
    for (int level = 2; level <= 14; ++level) {
        const Hashes lookAhead = hashSequence(frames, level, true, 5);
        const Hashes normal = hashSequence(frames, level, false, 5);
        const auto& e = expected[level - 2];
        EXPECT_EQ(hex(e.lookAhead.coded), hex(lookAhead.coded)) << "look-ahead, coded, level " << level;
        EXPECT_EQ(hex(e.lookAhead.decoded), hex(lookAhead.decoded)) << "look-ahead, decoded, level " << level;
        EXPECT_EQ(hex(e.normalCoded), hex(normal.coded)) << "normal, coded, level " << level;
    }
}

// The corpus recordings as the codec's tests and benches find them: the
// environment's VANTLE_CORPUS_DIR, else the folder the build was told.
std::string corpusFile(const char* name)
{
    const char* dir = std::getenv("VANTLE_CORPUS_DIR");
    return std::string(dir != nullptr ? dir : JYV2_CORPUS_DIR) + "/" + name;
}

bool fileExists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

struct CorpusSample {
    const char* file;
    int width;
    int height;
    int frames;
    Hashes hashes[kLevels];
};

const CorpusSample kSamples[] = {
    {"scroll1080-b.mkv", 1920, 1080, 4,
        {
            {0x5DDA2A1063149103, 0xFA2A1EB001DD87F3},
            {0x7927F5FB036536FB, 0xDC6BF87BFD14A5FE},
            {0x7A3B3590B7511760, 0x8CA795C604B47340},
            {0x273E177F379633A0, 0xC753F0AB5ED532A9},
            {0xBC23800969C8E78B, 0x488CFBCC1E24CB18},
            {0x0C2C5D2F9FC77BCF, 0x6A5719644FCA5CBA},
            {0xA325AF820B25528E, 0x4E23FCC928E35B53},
            {0xCB5F337D5E0B732B, 0x6B589F064367308A},
            {0x866247BE8812E8DE, 0x971F5806A48A6D1B},
            {0xFBA98A07B2A3F9C5, 0xC994A6AF3407A5D4},
            {0x22E81C8D111B95B9, 0x5CA04139D6DDA60A},
            {0xCC7BE0D4A06DEEFF, 0x6CA4080567894A80},
            {0x5465EC021A16CF07, 0x29D90F1C2D2295C6},
        }},
    {"desk1080-b.mkv", 1920, 1080, 4,
        {
            {0x55B249A62D71C01F, 0xD6D62B818248DC45},
            {0xD210B21BF1604573, 0xC9E9A0F23AC1F78F},
            {0xEA6C9091A09A314D, 0x6FEB0B1E0A793A12},
            {0x876D6AF2149FDDF4, 0xBED888C40120D766},
            {0x5BA32DDFBFBE1F00, 0xF862ED37931B796F},
            {0xA9D3C7164BDA2B3A, 0xBA14D6EDC306F644},
            {0xEE4A4ECD9B582B38, 0x4D39AD5A03CA73DC},
            {0xB008133DB4EBBBC7, 0xEF3067973CF4392D},
            {0x8F2D52EDEDE02969, 0x26BE65EC0D5DD586},
            {0x579A15B7CB952BC2, 0x3C19AA8944245619},
            {0xB21412F7CE97BD61, 0x88696BFB2D95B620},
            {0x93F3470A46C9E9EB, 0xFD11DF76386CB9DD},
            {0x0B83FA67D2A1BB0A, 0x8A2EC068FD90893C},
        }},
    {"web720-b.mkv", 1280, 720, 4,
        {
            {0x85A4E33F160452B9, 0xFA60BCC7FB42CAD5},
            {0x70B7C712DD9487E1, 0x552DB61F4D4936C5},
            {0xB2ACF1C46310847C, 0x9E7C4FDA4C811525},
            {0x8F1E223F0E58FF24, 0x74E5EEA917FBC99D},
            {0xA4F78F249C41E44D, 0x607C07CA593902A5},
            {0x243A7AD8A037F984, 0x2F1E70E25BDD25C5},
            {0x53085FA2853116CD, 0x3A5755AC9745126D},
            {0x0333B052EA48D59A, 0xEED1BE0EE958C1DD},
            {0x06256A17F6297F73, 0xF78C28077E70343D},
            {0x244D370459878AD0, 0x603185DF3184657D},
            {0xFEE8C494F9DCAD84, 0x36EBE07F4CC0339D},
            {0x5462C8DD569B90C7, 0x596491DAF36E0FF5},
            {0x20D28E72A22D9FC6, 0xDC6FAD014DC658BD},
        }},
};

class CorpusHashes : public ::testing::TestWithParam<std::tuple<int, SimdLevel>> {
protected:
    CorpusHashes()
        : m_level(std::get<1>(GetParam()))
    {
    }
    ScopedSimdLevel m_level;
};

// The recorder's look-ahead mode at every level; the first frame is the
// keyframe, the others code what changed.
TEST_P(CorpusHashes, FirstFramesOfARecording)
{
    const CorpusSample& sample = kSamples[std::get<0>(GetParam())];
    const std::string path = corpusFile(sample.file);
    if (!fileExists(path))
        GTEST_SKIP() << path << " is missing: the corpus is not installed here (set VANTLE_CORPUS_DIR); "
                     << "the drawn scrolling page still pins the streams";
    VANTLE_REQUIRE_TOOL("ffmpeg");
    const vantle_test::CommandResult decoded = vantle_test::RunCommand({"ffmpeg", "-loglevel", "error", "-i",
        path, "-frames:v", std::to_string(sample.frames), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    ASSERT_EQ(0, decoded.exit_code) << decoded.err;
    const size_t frameBytes = static_cast<size_t>(sample.width) * sample.height * 4;
    ASSERT_EQ(frameBytes * sample.frames, decoded.out.size());
    std::vector<Rgba> frames;
    for (int i = 0; i < sample.frames; ++i) {
        frames.emplace_back(sample.width, sample.height);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(decoded.out.data()) + i * frameBytes;
        frames.back().pixels.assign(bytes, bytes + frameBytes);
    }
    for (int level = 2; level <= 14; ++level) {
        const Hashes h = hashSequence(frames, level, true, 0);
        EXPECT_EQ(hex(sample.hashes[level - 2].coded), hex(h.coded))
            << sample.file << ", coded, level " << level;
        EXPECT_EQ(hex(sample.hashes[level - 2].decoded), hex(h.decoded))
            << sample.file << ", decoded, level " << level;
    }
}

std::string levelName(const ::testing::TestParamInfo<SimdLevel>& info) { return simdLevelName(info.param); }

std::string sampleName(const ::testing::TestParamInfo<std::tuple<int, SimdLevel>>& info)
{
    std::string name = kSamples[std::get<0>(info.param)].file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name + "_" + simdLevelName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Levels, StreamHashes, ::testing::ValuesIn(availableSimdLevels()), levelName);
INSTANTIATE_TEST_SUITE_P(Samples, CorpusHashes,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kSamples))),
        ::testing::ValuesIn(availableSimdLevels())),
    sampleName);

} // namespace
} // namespace jyv
