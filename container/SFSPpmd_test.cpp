/*
 * Tests PpmdEncode and PpmdDecode: round trips over many orders, memory sizes and inputs, exact
 * bytes for tiny inputs, tight packing of repetitive data, and rejection of bad parameters,
 * truncations, bit flips, wrong sizes and garbage. Inputs come from generators seeded with fixed
 * values, so every run codes the same bytes. When /usr/bin/python3 can import the ppmd module, one
 * more test writes a small script into a temporary directory, runs it through fork and execv, and
 * checks that both coders produce the same bytes and decode each other's output.
 */
#include "SFSPpmd.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TestTempDir.h"

namespace qv {
namespace {

using test::Pattern;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

constexpr uint32_t kMB = 1u << 20;

// Words drawn at random: text a model learns but never sees repeat whole.
std::vector<uint8_t> Words(size_t size, uint32_t seed) {
  // The table has 32 entries, which divides 2^32, so gen() % std::size picks each word with equal
  // odds.
  static const char* const kWords[] = {
      "gallery", "picture", "album", "sunset", "the",      "of",    "and",    "bay",
      "holiday", "comment", "title", "width",  "height",   "thumb", "page",   "index",
      "<img",    "src=",    "\"/>",  "\r\n",   "Quorva",   "limb",  "rette",  "2024",
      "camera",  "lens",    "f/2.8", "ISO",    "exposure", "north", "island", "river"};
  std::mt19937 gen(seed);
  std::vector<uint8_t> v;
  // The last word and its separator can run past size by at most 9 bytes (eight for "exposure"
  // plus one), which fits in the 16 extra.
  v.reserve(size + 16);
  while (v.size() < size) {
    const std::string w = kWords[gen() % std::size(kWords)];
    v.insert(v.end(), w.begin(), w.end());
    v.push_back(gen() % 7 == 0 ? '.' : ' ');
  }
  // Trimming can cut the last word in the middle.
  v.resize(size);
  return v;
}

// Stretches of text, noise, runs and counters, so every kind of context and
// every size of memory block gets used.
std::vector<uint8_t> Mixed(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v;
  v.reserve(size);
  while (v.size() < size) {
    // Each stretch is 1000 to 20999 bytes long, and its kind is chosen at random among the four
    // cases below.
    const size_t n = 1000 + gen() % 20000;
    std::vector<uint8_t> part;
    switch (gen() % 4) {
      case 0:
        part = Words(n, gen());
        break;
      case 1:
        part = Pattern(n, gen());
        break;
      case 2:
        part.assign(n, static_cast<uint8_t>(gen()));
        break;
      default:
        // The byte is the low 8 bits of (i*7) ^ (i>>5). For example, at i = 40 it is 280 ^ 1 =
        // 281, so it stores 25.
        for (size_t i = 0; i < n; ++i) part.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 5)));
    }
    v.insert(v.end(), part.begin(), part.end());
  }
  v.resize(size);
  return v;
}

std::vector<uint8_t> Encode(unsigned order, uint32_t mem, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  // EXPECT rather than ASSERT, so the caller still gets out and can go on checking.
  EXPECT_TRUE(PpmdEncode(order, mem, in, out)) << "order " << order << " mem " << mem;
  return out;
}

void ExpectRoundTrip(unsigned order, uint32_t mem, const std::vector<uint8_t>& in) {
  const auto packed = Encode(order, mem, in);
  std::vector<uint8_t> back;
  // ASSERT returns only from this helper. The test that called it goes on with its next case.
  ASSERT_TRUE(PpmdDecode(order, mem, packed, in.size(), back))
      << "order " << order << " mem " << mem << " size " << in.size();
  EXPECT_TRUE(back == in) << "order " << order << " mem " << mem << " size " << in.size();
}

TEST(SFSPpmd, EmptyInputCodesToTheFlushAlone) {
  const auto packed = Encode(6, 16 * kMB, {});
  // An empty input still costs the coder's five-byte flush. Decoding with outSize 0 must then
  // empty out, which starts with three bytes in it.
  EXPECT_EQ(packed, std::vector<uint8_t>(5, 0));
  std::vector<uint8_t> out{1, 2, 3};
  EXPECT_TRUE(PpmdDecode(6, 16 * kMB, packed, 0, out));
  EXPECT_TRUE(out.empty());
}

// 'a' in the fresh order-0 context: 97 / 257 of the range, then the flush.
TEST(SFSPpmd, OneByteCodesToKnownBytes) {
  const std::vector<uint8_t> in{'a'};
  // Pinning exact bytes catches any change in how symbols are coded, even one that still
  // round-trips.
  EXPECT_EQ(Encode(6, 16 * kMB, in), (std::vector<uint8_t>{0x00, 0x60, 0x9F, 0x60, 0x9F, 0x00}));
  ExpectRoundTrip(6, 16 * kMB, in);
}

TEST(SFSPpmd, RoundTripsAcrossOrdersAndMemories) {
  const std::vector<std::vector<uint8_t>> inputs = {{0x00},
                                                    {0xFF},
                                                    {'a', 'b'},
                                                    Words(10000, 1),
                                                    std::vector<uint8_t>(100000, 0),
                                                    Pattern(20000, 2),
                                                    Mixed(60000, 3)};
  // 8 orders × 4 memories × 7 inputs make 224 round trips. Both order limits and the minimum
  // memory are included.
  for (unsigned order : {2u, 3u, 5u, 6u, 13u, 16u, 32u, 64u})
    for (uint32_t mem : {kPpmdMinMemory, 64u * 1024, kMB, 10 * kMB})
      for (const auto& in : inputs) ExpectRoundTrip(order, mem, in);
}

TEST(SFSPpmd, PacksRepetitiveInputTightly) {
  const std::vector<uint8_t> zeros(1000000, 0);
  // One million zeros must fit in under 2000 bytes. The word text must shrink to less than a third
  // of its size.
  EXPECT_LT(Encode(5, 25 * kMB, zeros).size(), 2000u);
  const auto text = Words(200000, 4);
  EXPECT_LT(Encode(5, 25 * kMB, text).size(), text.size() / 3);
}

// Small memory and a few MB of varied input make the model run out of memory
// and start over many times; the smaller memory must change the coding.
TEST(SFSPpmd, RoundTripsWhenTheModelRestarts) {
  const auto in = Mixed(2500000, 5);
  for (unsigned order : {3u, 8u, 64u}) {
    const auto small = Encode(order, kMB, in);
    // A different output at 1 MB shows that the model really ran out of memory and restarted.
    EXPECT_NE(small, Encode(order, 64 * kMB, in)) << "order " << order;
    std::vector<uint8_t> back;
    ASSERT_TRUE(PpmdDecode(order, kMB, small, in.size(), back)) << "order " << order;
    EXPECT_TRUE(back == in) << "order " << order;
  }
  ExpectRoundTrip(4, kPpmdMinMemory, Words(300000, 6));
}

TEST(SFSPpmd, RejectsParametersOutOfRange) {
  const std::vector<uint8_t> in{1, 2, 3};
  std::vector<uint8_t> out;
  // Order 1 and order 65 fall just outside kPpmdMinOrder and kPpmdMaxOrder, and the memory is one
  // byte below kPpmdMinMemory.
  EXPECT_FALSE(PpmdEncode(1, kMB, in, out));
  EXPECT_FALSE(PpmdEncode(65, kMB, in, out));
  EXPECT_FALSE(PpmdEncode(6, kPpmdMinMemory - 1, in, out));
  const auto packed = Encode(6, kMB, in);
  EXPECT_FALSE(PpmdDecode(1, kMB, packed, 3, out));
  EXPECT_FALSE(PpmdDecode(65, kMB, packed, 3, out));
  EXPECT_FALSE(PpmdDecode(6, 0, packed, 3, out));
  // out is only touched by the failing calls, so a failed call leaves it empty.
  EXPECT_TRUE(out.empty());
}

TEST(SFSPpmd, DecoderRejectsEveryTruncation) {
  const auto in = Words(3000, 7);
  const auto packed = Encode(6, kMB, in);
  std::vector<uint8_t> out;
  // Every prefix length from 0 to one byte short is tried, including the empty input.
  for (size_t n = 0; n < packed.size(); ++n) {
    const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(PpmdDecode(6, kMB, cut, in.size(), out)) << "length " << n;
    EXPECT_TRUE(out.empty());
  }
}

TEST(SFSPpmd, DecoderRejectsEveryBitFlip) {
  const auto in = Words(2000, 8);
  const auto packed = Encode(5, kMB, in);
  std::vector<uint8_t> out;
  // Each bit of the stream is flipped on its own, and every flip must be caught by the decoder's
  // end-of-stream and count checks.
  for (size_t bit = 0; bit < packed.size() * 8; ++bit) {
    auto bad = packed;
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(PpmdDecode(5, kMB, bad, in.size(), out)) << "bit " << bit;
  }
}

// The stream has no end mark: stopping early shows as bytes left unread when
// the content ends unpredictably, as here.
TEST(SFSPpmd, DecoderRejectsStoppingEarly) {
  auto in = Words(5000, 9);
  // The eight pattern bytes at the end keep the model from predicting the last symbols well, so a
  // short outSize leaves coded bytes unread.
  const auto tail = Pattern(8, 9);
  in.insert(in.end(), tail.begin(), tail.end());
  const auto packed = Encode(6, kMB, in);
  std::vector<uint8_t> out;
  for (size_t fewer = 1; fewer <= 8; ++fewer)
    EXPECT_FALSE(PpmdDecode(6, kMB, packed, in.size() - fewer, out)) << fewer;
  // The same stream decoded with order 7 instead of 6 must fail.
  EXPECT_FALSE(PpmdDecode(7, kMB, packed, in.size(), out));
  auto padded = packed;
  padded.push_back(0);
  EXPECT_FALSE(PpmdDecode(6, kMB, padded, in.size(), out));
  // The untouched stream with the right parameters still decodes, so each failure above comes from
  // its own change.
  EXPECT_TRUE(PpmdDecode(6, kMB, packed, in.size(), out));
}

TEST(SFSPpmd, DecoderSurvivesGarbage) {
  std::mt19937 gen(10);
  std::vector<uint8_t> out;
  for (int round = 0; round < 300; ++round) {
    auto junk = Pattern(1 + gen() % 3000, gen());
    if (round % 2 == 0) junk[0] = 0;  // past the coder's first check
    // Order ranges over 2 to 64. Memory ranges from kPpmdMinMemory to 2 MB above it.
    const unsigned order = 2 + gen() % 63;
    const uint32_t mem = kPpmdMinMemory + gen() % (2 * kMB);
    EXPECT_FALSE(PpmdDecode(order, mem, junk, gen() % 200000, out)) << "round " << round;
  }
}

// A short stream that claims a huge output ends at its last byte, long
// before memory for the claim would be needed.
TEST(SFSPpmd, DecoderStopsAtTheEndOfShortInput) {
  auto junk = Pattern(200, 11);
  junk[0] = 0;
  std::vector<uint8_t> out;
  const auto start = std::chrono::steady_clock::now();
  // A 200-byte input claims 2^32 output bytes. The decoder must stop at the end of the input
  // within five seconds instead of allocating or coding toward the claim.
  EXPECT_FALSE(PpmdDecode(6, kMB, junk, size_t{1} << 32, out));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// --- Against the PPMd of python3-ppmd (module "ppmd"), when it is installed.

constexpr char kPython[] = "/usr/bin/python3";

// Arguments are op, order, mem, the source path and the destination path, plus the output size for
// decode. The encoder is flushed before its buffer is written out.
constexpr char kScript[] = R"(import io, sys, ppmd
op, order, mem, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
data = open(src, 'rb').read()
if op == 'encode':
    buf = io.BytesIO()
    enc = ppmd.Ppmd7Encoder(buf, order, mem)
    enc.encode(data)
    enc.flush()
    out = buf.getvalue()
else:
    out = ppmd.Ppmd7Decoder(io.BytesIO(data), order, mem).decode(int(sys.argv[6]))
open(dst, 'wb').write(out)
)";

// Returns the child's exit status, or -1 when fork or waitpid fails or the child is killed by a
// signal. execv does not search PATH, so args[0] must be a full path. If exec fails, the child
// exits with status 127.
int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // execv takes non-const char pointers. The strings in args outlive the call, so the pointers
  // stay valid.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PythonHasPpmd() {
  // The static probes once per process, so later skips cost nothing.
  static const bool has = Run({kPython, "-c", "import ppmd"}) == 0;
  return has;
}

class PythonPpmd {
 public:
  PythonPpmd() {
    // std::end(kScript) - 1 drops the terminating NUL, so the file holds only the script text.
    WriteAll(Dir.File("ppmd_io.py"),
             std::vector<uint8_t>(std::begin(kScript), std::end(kScript) - 1));
  }

  // Encode and Decode both reuse the files "in" and "out", so calls must not overlap. out is read
  // even when the exit status check fails.
  std::vector<uint8_t> Encode(unsigned order, uint32_t mem, const std::vector<uint8_t>& in) {
    WriteAll(Dir.File("in"), in);
    EXPECT_EQ(Run({kPython, Dir.File("ppmd_io.py"), "encode", std::to_string(order),
                   std::to_string(mem), Dir.File("in"), Dir.File("out")}),
              0);
    return ReadAll(Dir.File("out"));
  }

  std::vector<uint8_t> Decode(unsigned order, uint32_t mem, const std::vector<uint8_t>& packed,
                              size_t size) {
    WriteAll(Dir.File("in"), packed);
    EXPECT_EQ(Run({kPython, Dir.File("ppmd_io.py"), "decode", std::to_string(order),
                   std::to_string(mem), Dir.File("in"), Dir.File("out"), std::to_string(size)}),
              0);
    return ReadAll(Dir.File("out"));
  }

 private:
  TempDir Dir;
};

struct InteropCase {
  unsigned order;
  uint32_t mem;
  std::vector<uint8_t> input;
};

TEST(SFSPpmd, MatchesPythonPpmdBothWays) {
  if (!PythonHasPpmd()) GTEST_SKIP() << kPython << " cannot import ppmd (python3-ppmd)";
  const std::vector<InteropCase> cases = {
      {6, 16 * kMB, {'a'}},
      {2, kMB, {'a', 'b'}},
      {3, 10 * kMB, Words(50000, 20)},
      {5, 25 * kMB, Words(200000, 21)},
      {13, 50 * kMB, Mixed(300000, 22)},
      {16, 2 * kMB, Pattern(100000, 23)},
      {64, 4 * kMB, Words(100000, 24)},
      {8, kPpmdMinMemory, Words(100000, 25)},
      {4, 64 * 1024, std::vector<uint8_t>(200000, 'x')},
      // Memory runs out again and again.
      {4, kMB, Mixed(3000000, 26)},
      {24, kMB, Mixed(2000000, 27)},
  };
  PythonPpmd python;
  for (const auto& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + " mem " + std::to_string(c.mem) + " size " +
                 std::to_string(c.input.size()));
    // Our encoding must match python's byte for byte, and each side must decode the other's stream
    // back to the input.
    const auto ours = Encode(c.order, c.mem, c.input);
    const auto theirs = python.Encode(c.order, c.mem, c.input);
    EXPECT_TRUE(ours == theirs) << "coded sizes " << ours.size() << " / " << theirs.size();
    EXPECT_TRUE(python.Decode(c.order, c.mem, ours, c.input.size()) == c.input);
    std::vector<uint8_t> back;
    EXPECT_TRUE(PpmdDecode(c.order, c.mem, theirs, c.input.size(), back));
    EXPECT_TRUE(back == c.input);
  }
}

}  // namespace
}  // namespace qv
