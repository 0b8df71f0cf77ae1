/*
 * Tests the block packer and unpacker over every packing level, using gtest and a parameterised
 * suite for the per-level cases. Inputs are built from a repeated XML-like text line, optionally
 * mixed with noise from the test Pattern helper. Fixed tests check the block sizes, the refused
 * levels, the exact leading bytes of each format and that PPMd blocks decode by their own word.
 * Per-level tests check round trips, compression of text, refusal of garbage, truncation, bit
 * flips and wrong expected sizes. They also check that a tiny stream which expands far past the
 * expected size is stopped quickly.
 */
#include "SFSCompress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SFSPpmd.h"
#include "SingleFileSystem.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::Pattern;

// Levels 1 to 9 in table order; level 0 is left out because PackBlock refuses it.
constexpr uint8_t kAllLevels[] = {zlibFastest, zlibNormal,  ppmNormal,  ppmMax, zlibMax,
                                  ppmFastest,  bzipFastest, bzipNormal, bzipMax};

bool IsPpmd(uint8_t level) {
  return level == ppmNormal || level == ppmMax || level == ppmFastest;
}

// Each copy of the line is followed by i * 7919 % 100003, so the text is repetitive but not
// strictly periodic; the result is cut to exactly size bytes.
std::vector<uint8_t> Text(size_t size) {
  const std::string line =
      "<Picture Title = \"Sunset over the bay\" Comment = \"Taken from the north pier\"/>\r\n";
  std::vector<uint8_t> v;
  for (size_t i = 0; v.size() < size; ++i) {
    v.insert(v.end(), line.begin(), line.end());
    const std::string n = std::to_string(i * 7919 % 100003);
    v.insert(v.end(), n.begin(), n.end());
  }
  v.resize(size);
  return v;
}

// Text with stretches of noise, ending in noise so that the end of the
// content cannot be guessed.
std::vector<uint8_t> Block(size_t size, uint32_t seed) {
  auto v = Text(size);
  const auto noise = Pattern(size, seed);
  for (size_t i = 0; i < size; ++i)
    if ((i / 4096) % 3 == 2 || i + 16 >= size) v[i] = noise[i];
  return v;
}

// A failed pack is recorded against the test but the test carries on with whatever out holds.
std::vector<uint8_t> Pack(uint8_t level, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(PackBlock(level, in, out)) << "level " << int{level};
  return out;
}

TEST(SFSCompress, BlockSizesOfTheLevels) {
  // Follows kLevels row by row; levels 10 and 255 then check the fallback size.
  const int32_t expected[] = {1048576, 524288, 1048576, 1048576, 1572864,
                              1572864, 524288, 524288,  1048576, 1572864};
  for (uint8_t level = 0; level <= 9; ++level)
    EXPECT_EQ(BlockSizeOfLevel(level), expected[level]) << int{level};
  EXPECT_EQ(BlockSizeOfLevel(10), 1048576);
  EXPECT_EQ(BlockSizeOfLevel(255), 1048576);
}

TEST(SFSCompress, RefusesLevelsItDoesNotPackAndEmptyInput) {
  const std::vector<uint8_t> in{1, 2, 3};
  // Starts non-empty so the test can see that a refused pack clears it.
  std::vector<uint8_t> out{9};
  for (uint8_t level : {uint8_t{0}, uint8_t{10}, uint8_t{255}}) {
    EXPECT_FALSE(PackBlock(level, in, out)) << int{level};
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(UnpackBlock(level, in, 3, out)) << int{level};
  }
  // Empty input is refused for every real level too, not just for the invalid ones.
  for (uint8_t level : kAllLevels) EXPECT_FALSE(PackBlock(level, {}, out)) << int{level};
}

TEST(SFSCompress, PpmdBlocksBeginWithTheirParameterWord) {
  const auto in = Text(1000);
  // ((MB - 1) << 4) | (order - 1) | 0x6000, little-endian.
  const struct {
    uint8_t level;
    uint8_t word[4];
    unsigned order;
    uint32_t mb;
  } cases[] = {{ppmNormal, {0x84, 0x61, 0x00, 0x00}, 5, 25},
               {ppmMax, {0x1C, 0x63, 0x00, 0x00}, 13, 50},
               {ppmFastest, {0x92, 0x60, 0x00, 0x00}, 3, 10}};
  for (const auto& c : cases) {
    const auto packed = Pack(c.level, in);
    ASSERT_GT(packed.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 4),
              std::vector<uint8_t>(c.word, c.word + 4))
        << int{c.level};
    std::vector<uint8_t> coded;
    // After the word the block holds exactly what PpmdEncode gives for the same order and memory.
    ASSERT_TRUE(PpmdEncode(c.order, c.mb << 20, in, coded));
    EXPECT_TRUE(std::vector<uint8_t>(packed.begin() + 4, packed.end()) == coded) << int{c.level};
  }
}

TEST(SFSCompress, ZlibAndBzip2BlocksAreStandardStreams) {
  const auto in = Text(5000);
  for (uint8_t level : {zlibFastest, zlibNormal, zlibMax}) {
    const auto packed = Pack(level, in);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78) << int{level};
    // zlib's two header bytes, read high byte first, form a multiple of 31 by the format's own
    // check rule.
    EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << int{level};
  }
  const char* const magic[] = {"BZh2", "BZh6", "BZh9"};
  int i = 0;
  for (uint8_t level : {bzipFastest, bzipNormal, bzipMax}) {
    const auto packed = Pack(level, in);
    ASSERT_GE(packed.size(), 4u);
    // The fourth byte is the bzip2 block size digit, matching the level's parameter.
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), magic[i++]);
  }
}

// A PPMd block is unpacked with the parameters of its own word, whichever
// PPMd level the stream gives.
TEST(SFSCompress, PpmdUnpackingFollowsTheBlocksWord) {
  const auto in = Block(20000, 1);
  std::vector<uint8_t> coded;
  ASSERT_TRUE(PpmdEncode(7, 3u << 20, in, coded));
  // Word 0x6026 means order 7 and 3 MB, settings none of the three PPMd levels would write.
  std::vector<uint8_t> packed{(2 << 4) | 6, 0x60, 0, 0};
  packed.insert(packed.end(), coded.begin(), coded.end());
  std::vector<uint8_t> out;
  for (uint8_t level : {ppmNormal, ppmMax, ppmFastest}) {
    ASSERT_TRUE(UnpackBlock(level, packed, static_cast<uint32_t>(in.size()), out)) << int{level};
    EXPECT_TRUE(out == in);
  }
  const auto max = Pack(ppmMax, in);
  // A block packed at one PPMd level decodes under another, since only the word matters.
  ASSERT_TRUE(UnpackBlock(ppmFastest, max, static_cast<uint32_t>(in.size()), out));
  EXPECT_TRUE(out == in);
}

TEST(SFSCompress, RejectsBadPpmdWords) {
  const auto in = Text(3000);
  const auto good = Pack(ppmNormal, in);
  std::vector<uint8_t> out;
  auto orderOne = good;
  // Clearing the low nibble leaves order field 0, that is order 1, which is below the decoder's
  // minimum.
  orderOne[0] &= 0xF0;  // order 1
  EXPECT_FALSE(UnpackBlock(ppmNormal, orderOne, 3000, out));
  // Each word keeps valid order and memory fields but changes a bit above the low 12, so the
  // marker check fails.
  for (const auto& word : {std::vector<uint8_t>{0x84, 0x71, 0, 0},
                           {0x84, 0x61, 0, 1},
                           {0x84, 0x61, 1, 0},
                           {0x84, 0x01, 0, 0}}) {
    auto bad = good;
    std::copy(word.begin(), word.end(), bad.begin());
    EXPECT_FALSE(UnpackBlock(ppmNormal, bad, 3000, out));
  }
  // Three bytes cannot even hold the parameter word.
  EXPECT_FALSE(UnpackBlock(ppmNormal, {good.data(), 3}, 3000, out));
}

// --- Per level.

class SFSCompressLevel : public testing::TestWithParam<uint8_t> {};

TEST_P(SFSCompressLevel, RoundTrips) {
  const uint8_t level = GetParam();
  // One-byte inputs, text, noise, a run of zeros, a block the level's own size and one of the
  // largest block size.
  const std::vector<std::vector<uint8_t>> inputs = {
      {0x41},
      {0x00},
      Text(30000),
      Pattern(100000, 2),
      std::vector<uint8_t>(200000, 0),
      Block(static_cast<size_t>(BlockSizeOfLevel(level)), 3),
      Block(1572864, 4),
  };
  for (const auto& in : inputs) {
    const auto packed = Pack(level, in);
    std::vector<uint8_t> out;
    ASSERT_TRUE(UnpackBlock(level, packed, static_cast<uint32_t>(in.size()), out))
        << "size " << in.size();
    EXPECT_TRUE(out == in) << "size " << in.size();
  }
}

TEST_P(SFSCompressLevel, PacksTextWell) {
  const auto in = Text(500000);
  // Every level must shrink this text to under a quarter of its size.
  EXPECT_LT(Pack(GetParam(), in).size(), in.size() / 4);
}

TEST_P(SFSCompressLevel, RejectsGarbage) {
  const uint8_t level = GetParam();
  std::mt19937 gen(level);
  std::vector<uint8_t> out;
  for (int round = 0; round < 200; ++round) {
    // Random length under 5000 bytes and a random seed, both from a generator seeded by the level
    // so runs repeat.
    auto junk = Pattern(gen() % 5000, gen());
    // Past the first checks of each format, so the decoders proper see junk.
    if (round % 2 == 0 && junk.size() >= 8) {
      if (IsPpmd(level)) {
        // A word with the right marker, orders 2 to 16 and memory 1, 17, 33 or 49 MB; the fifth
        // byte becomes a zero coded byte.
        const uint8_t word[] = {static_cast<uint8_t>(0x01 + (gen() % 15)),
                                static_cast<uint8_t>(0x60 | (gen() % 4)), 0, 0, 0};
        std::copy(std::begin(word), std::end(word), junk.begin());
      } else if (level >= bzipFastest) {
        const char magic[] = "BZh91AY&SY";
        std::copy(magic, magic + 8, junk.begin());
      } else {
        junk[0] = 0x78;
        junk[1] = 0x9C;
      }
    }
    // The expected size is random too, and a refused block must leave out empty.
    EXPECT_FALSE(UnpackBlock(level, junk, gen() % 100000, out)) << "round " << round;
    EXPECT_TRUE(out.empty());
  }
}

TEST_P(SFSCompressLevel, RejectsTruncation) {
  const uint8_t level = GetParam();
  const auto in = Block(20000, 5);
  const auto packed = Pack(level, in);
  std::vector<uint8_t> out;
  // The step 1 + n / 50 tries every length below 51 and gets sparser after, so long streams stay
  // quick to test.
  for (size_t n = 0; n < packed.size(); n += 1 + n / 50) {
    const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(UnpackBlock(level, cut, static_cast<uint32_t>(in.size()), out)) << "length " << n;
  }
  const std::vector<uint8_t> lastByteGone(packed.begin(), packed.end() - 1);
  // The length one byte short is checked on its own, since the stepping above may skip it.
  EXPECT_FALSE(UnpackBlock(level, lastByteGone, static_cast<uint32_t>(in.size()), out));
}

// Some bits carry nothing (the padding of the last byte of a zlib or bzip2
// stream, PPMd model memory the content never fills), so a flip may also
// give back the very content; anything else must be refused.
TEST_P(SFSCompressLevel, RejectsBitFlips) {
  const uint8_t level = GetParam();
  const auto in = Block(6000, 6);
  const auto packed = Pack(level, in);
  std::vector<uint8_t> out;
  size_t refused = 0, flips = 0;
  for (size_t at = 0; at < packed.size(); ++at) {
    // Two bit positions per byte, shifting with the offset, so every bit position gets tried
    // across the block.
    for (unsigned bit : {at % 8, (at + 3) % 8}) {
      auto bad = packed;
      bad[at] ^= static_cast<uint8_t>(1u << bit);
      ++flips;
      if (UnpackBlock(level, bad, static_cast<uint32_t>(in.size()), out))
        EXPECT_TRUE(out == in) << "byte " << at << " bit " << bit;
      else
        ++refused;
    }
  }
  // At least 98 in every 100 flips must be refused; the rest must give back the exact content.
  EXPECT_GE(refused * 100, flips * 98) << refused << " of " << flips;
}

TEST_P(SFSCompressLevel, RejectsContentLongerThanExpected) {
  const uint8_t level = GetParam();
  const auto in = Block(50000, 7);
  const auto packed = Pack(level, in);
  std::vector<uint8_t> out;
  // Every expected size below the real 50000 must fail and leave out empty.
  for (uint32_t expected : {0u, 1u, 1000u, 49999u}) {
    EXPECT_FALSE(UnpackBlock(level, packed, expected, out)) << expected;
    EXPECT_TRUE(out.empty());
  }
}

// zlib and bzip2 streams know their length and report it; PPMd streams
// have none, so asking for more than was packed breaks them.
TEST_P(SFSCompressLevel, ContentShorterThanExpected) {
  const uint8_t level = GetParam();
  const auto in = Block(50000, 8);
  const auto packed = Pack(level, in);
  std::vector<uint8_t> out;
  // Asks for 10000 bytes more than were packed.
  const bool ok = UnpackBlock(level, packed, 60000, out);
  if (IsPpmd(level)) {
    EXPECT_FALSE(ok);
  } else {
    ASSERT_TRUE(ok);
    EXPECT_TRUE(out == in);
  }
}

// Tiny packed bytes that unpack to far more than expected are refused early,
// without memory for the whole content.
TEST_P(SFSCompressLevel, StopsAtExpectedSize) {
  const uint8_t level = GetParam();
  // 8 MB of zeros packs to a few bytes at every level.
  const std::vector<uint8_t> zeros(8 << 20, 0);
  const auto packed = Pack(level, zeros);
  std::vector<uint8_t> out;
  const auto start = std::chrono::steady_clock::now();
  // Refused once output passes 1001 bytes; the time limit shows the decoder stops there rather
  // than running the whole stream.
  EXPECT_FALSE(UnpackBlock(level, packed, 1000, out));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Names the per-level cases Level1 to Level9 by the level number.
INSTANTIATE_TEST_SUITE_P(AllLevels, SFSCompressLevel, testing::ValuesIn(kAllLevels),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return "Level" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace qv
