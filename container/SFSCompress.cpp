/*
 * Packs and unpacks one block of a stored file with zlib, bzip2 or PPMd, as chosen by a level
 * number that indexes a fixed table. PackBlock and UnpackBlock look up the level's row and
 * dispatch to one packer or unpacker per method. Each of these writes into the caller's vector,
 * and the two entry points empty it again on any failure, including allocation failure. The zlib
 * and bzip2 unpackers feed their stream library in a loop and grow the output in steps, capped one
 * byte past the expected size. That cap is how content that is too long gets refused. PPMd blocks
 * carry their own order and memory in a leading word, and decoding uses that word rather than the
 * level.
 */
#include "SFSCompress.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "SFSLittleEndian.h"
#include "SFSPpmd.h"

namespace qv {
namespace {

enum class Method { kNone, kZlib, kBzip2, kPpmd };

// One row of kLevels: the method, its main parameter, the PPMd model memory (used only by PPMd
// rows) and the uncompressed bytes per block.
struct Level {
  Method method;
  int param;  // zlib level, bzip2 block size, or PPMd order
  uint32_t ppmdMemoryMB;
  int32_t blockSize;
};

// Indexed by the level number itself, so the order of rows is the numbering of the levels; levels
// 0 to 9 are the only valid ones.
constexpr Level kLevels[] = {
    {Method::kNone, 0, 0, 1048576},    // sfsNone
    {Method::kZlib, 1, 0, 524288},     // zlibFastest
    {Method::kZlib, 5, 0, 1048576},    // zlibNormal
    {Method::kPpmd, 5, 25, 1048576},   // ppmNormal
    {Method::kPpmd, 13, 50, 1572864},  // ppmMax
    {Method::kZlib, 9, 0, 1572864},    // zlibMax
    {Method::kPpmd, 3, 10, 524288},    // ppmFastest
    {Method::kBzip2, 2, 0, 524288},    // bzipFastest
    {Method::kBzip2, 6, 0, 1048576},   // bzipNormal
    {Method::kBzip2, 9, 0, 1572864},   // bzipMax
};
constexpr uint8_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

// The bits above the low 12 of every PPMd parameter word must equal this; the low 12 hold the
// order and memory fields.
constexpr uint32_t kPpmdMarker = 0x6000;
constexpr size_t kPpmdWordSize = 4;

// Output grows in steps up to this limit so that memory follows what a stream
// really holds, not what a header claims.
constexpr size_t kFirstChunk = 64 * 1024;
// Largest count handed to zlib or libbz2 in one call (their counts are 32-bit).
constexpr size_t kMaxCall = size_t{1} << 30;

// Makes room for more output; false when out already holds limit bytes.
bool Grow(std::vector<uint8_t>& out, size_t limit) {
  // Growth stops once the vector reaches limit, so a caller that still needs room learns that the
  // content would exceed it.
  if (out.size() >= limit) return false;
  // Doubles from at least 64 KB and clips at limit; for expectedSize 1000 (limit 1001) the first
  // call resizes straight to 1001, and a later call fails.
  out.resize(std::min(limit, std::max(kFirstChunk, out.size() * 2)));
  return true;
}

// Deleters for unique_ptr, so every early return ends the library stream and frees its state.
struct DeflateEnd {
  void operator()(z_stream* zs) const { deflateEnd(zs); }
};
struct InflateEnd {
  void operator()(z_stream* zs) const { inflateEnd(zs); }
};
struct BzDecompressEnd {
  void operator()(bz_stream* bs) const { BZ2_bzDecompressEnd(bs); }
};

bool ZlibPack(int zlevel, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (deflateInit(&zs, zlevel) != Z_OK) return false;
  std::unique_ptr<z_stream, DeflateEnd> end(&zs);
  // deflateBound gives the largest output one Z_FINISH call can need for this input length.
  out.resize(deflateBound(&zs, static_cast<uLong>(in.size())));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // deflateBound's room lets one call finish the stream.
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) return false;
  // Trims the bound-sized buffer to the bytes deflate actually wrote.
  out.resize(zs.total_out);
  return true;
}

bool ZlibUnpack(std::span<const uint8_t> packed, uint32_t expectedSize, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::unique_ptr<z_stream, InflateEnd> end(&zs);
  // One byte past expectedSize tells a stream that is too long from an exact one.
  const size_t limit = size_t{expectedSize} + 1;
  size_t produced = 0;
  size_t consumed = 0;
  for (;;) {
    // Output is grown only when every byte so far is filled; Grow failing here means the stream
    // wants more than expectedSize.
    if (produced == out.size() && !Grow(out, limit)) return false;
    zs.next_in = const_cast<Bytef*>(packed.data() + consumed);
    // Both counts are clipped to kMaxCall so the casts to uInt cannot wrap, and the loop then
    // carries on through the rest.
    zs.avail_in = static_cast<uInt>(std::min(packed.size() - consumed, kMaxCall));
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, kMaxCall));
    const uInt inBefore = zs.avail_in;
    const uInt outBefore = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += inBefore - zs.avail_in;
    produced += outBefore - zs.avail_out;
    // Ends at the stream's own end mark, so any input left after it is never read.
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only means this call could make no progress; the check below tells a full buffer
    // from a cut stream.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    // No progress with room on both sides, or input gone: the stream is cut short.
    if (zs.avail_out != 0 && (consumed == packed.size() || zs.avail_in == inBefore)) return false;
  }
  // Reachable because the limit allows one extra byte; that byte proves the content is longer than
  // expected.
  if (produced > expectedSize) return false;
  out.resize(produced);
  return true;
}

bool Bzip2Pack(int blockSize, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  // libbz2's documented worst case: 1% more than the input, plus 600 bytes.
  unsigned int size = static_cast<unsigned int>(in.size() + in.size() / 100 + 601);
  // PackBlock caps input at 0x7FFFFFFF, so the bound above fits unsigned int; size comes back as
  // the count actually written.
  out.resize(size);
  const int rc =
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                               static_cast<unsigned int>(in.size()), blockSize, 0, 0);
  if (rc != BZ_OK) return false;
  out.resize(size);
  return true;
}

bool Bzip2Unpack(std::span<const uint8_t> packed, uint32_t expectedSize,
                 std::vector<uint8_t>& out) {
  bz_stream bs{};
  // Decompression with the normal, not small-memory, algorithm and no verbosity.
  if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return false;
  std::unique_ptr<bz_stream, BzDecompressEnd> end(&bs);
  const size_t limit = size_t{expectedSize} + 1;
  size_t produced = 0;
  size_t consumed = 0;
  for (;;) {
    if (produced == out.size() && !Grow(out, limit)) return false;
    bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data() + consumed));
    bs.avail_in = static_cast<unsigned int>(std::min(packed.size() - consumed, kMaxCall));
    bs.next_out = reinterpret_cast<char*>(out.data() + produced);
    bs.avail_out = static_cast<unsigned int>(std::min(out.size() - produced, kMaxCall));
    const unsigned int inBefore = bs.avail_in;
    const unsigned int outBefore = bs.avail_out;
    const int rc = BZ2_bzDecompress(&bs);
    consumed += inBefore - bs.avail_in;
    produced += outBefore - bs.avail_out;
    if (rc == BZ_STREAM_END) break;
    // Unlike the zlib loop, every code other than BZ_OK and BZ_STREAM_END fails at once.
    if (rc != BZ_OK) return false;
    if (bs.avail_out != 0 && (consumed == packed.size() || bs.avail_in == inBefore)) return false;
  }
  if (produced > expectedSize) return false;
  out.resize(produced);
  return true;
}

bool PpmdPack(unsigned order, uint32_t memoryMB, std::span<const uint8_t> in,
              std::vector<uint8_t>& out) {
  std::vector<uint8_t> coded;
  if (!PpmdEncode(order, memoryMB << 20, in, coded)) return false;
  // For order 5 and 25 MB: (24 << 4) | 4 | 0x6000 = 0x6184, written as bytes 84 61 00 00.
  const uint32_t word = ((memoryMB - 1) << 4) | (order - 1) | kPpmdMarker;
  out.resize(kPpmdWordSize + coded.size());
  PutLE(out.data(), word);
  std::memcpy(out.data() + kPpmdWordSize, coded.data(), coded.size());
  return true;
}

bool PpmdUnpack(std::span<const uint8_t> packed, uint32_t expectedSize, std::vector<uint8_t>& out) {
  if (packed.size() < kPpmdWordSize) return false;
  const auto word = GetLE<uint32_t>(packed.data());
  // Any bit set above the low 12 other than the marker's refuses the block, so the word's upper
  // two bytes must be zero.
  if ((word & ~uint32_t{0xFFF}) != kPpmdMarker) return false;
  // The 4-bit field gives orders 1 to 16; the check below rejects those under the decoder's
  // minimum.
  const unsigned order = (word & 0xF) + 1;
  // The 8-bit field gives 1 to 256 MB, so memoryMB << 20 stays within 32 bits.
  const uint32_t memoryMB = ((word >> 4) & 0xFF) + 1;
  if (order < kPpmdMinOrder) return false;
  return PpmdDecode(order, memoryMB << 20, packed.subspan(kPpmdWordSize), expectedSize, out);
}

}  // namespace

int32_t BlockSizeOfLevel(uint8_t level) {
  // Out-of-range levels report the 1 MB size rather than failing.
  return level < kLevelCount ? kLevels[level].blockSize : 1048576;
}

bool PackBlock(uint8_t level, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  out.clear();
  // Block headers count bytes in 32 bits; libbz2's bound must fit them too.
  if (level >= kLevelCount || in.empty() || in.size() > 0x7FFFFFFF) return false;
  const Level& l = kLevels[level];
  try {
    bool ok = false;
    switch (l.method) {
      case Method::kNone:  // a copy, made by the stream layer itself
        return false;
      case Method::kZlib:
        ok = ZlibPack(l.param, in, out);
        break;
      case Method::kBzip2:
        ok = Bzip2Pack(l.param, in, out);
        break;
      case Method::kPpmd:
        ok = PpmdPack(static_cast<unsigned>(l.param), l.ppmdMemoryMB, in, out);
        break;
    }
    // A packer may leave partial output behind; callers always see an empty vector on false.
    if (!ok) out.clear();
    return ok;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

bool UnpackBlock(uint8_t level, std::span<const uint8_t> packed, uint32_t expectedSize,
                 std::vector<uint8_t>& out) {
  out.clear();
  if (level >= kLevelCount) return false;
  try {
    bool ok = false;
    switch (kLevels[level].method) {
      case Method::kNone:
        // Level 0 blocks are stored as they are and never reach this function.
        return false;
      case Method::kZlib:
        ok = ZlibUnpack(packed, expectedSize, out);
        break;
      case Method::kBzip2:
        ok = Bzip2Unpack(packed, expectedSize, out);
        break;
      case Method::kPpmd:
        ok = PpmdUnpack(packed, expectedSize, out);
        break;
    }
    if (!ok) out.clear();
    return ok;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

}  // namespace qv
