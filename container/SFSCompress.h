#pragma once
// Packing and unpacking of the blocks of block-compressed stored files.
//
// Packed form of one block, by compression level:
//   level    packed bytes
//   0        not handled here: such blocks hold their content as it is
//   1, 2, 5  one zlib stream (zlib levels 1, 5, 9)
//   7, 8, 9  one bzip2 stream (block sizes 2, 6, 9 x 100 KB)
//   3, 4, 6  PPMd, written with order 5 / 25 MB, 13 / 50 MB, 3 / 10 MB:
//              offset  size  field
//              0       4     ((model memory in MB - 1) << 4) | (order - 1) | 0x6000,
//                            little-endian
//              4       -     the coded bytes (SFSPpmd.h), without an end mark
//   above 9  cannot be packed or unpacked
// Unpacking takes the PPMd parameters from the block's own word, not from the
// level. Bytes after the end of a zlib or bzip2 stream are ignored; a PPMd
// stream, which has no end mark, must fill its packed bytes exactly.
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// Uncompressed bytes per block: 524288, 1048576 or 1572864.
int32_t BlockSizeOfLevel(uint8_t level);

// Replaces out with the packed form of in. False for level 0 or above 9, for
// empty or over-long input, and when the packer fails.
bool PackBlock(uint8_t level, std::span<const uint8_t> in, std::vector<uint8_t>& out);

// Replaces out with the unpacked content. False for level 0 or above 9, for
// packed bytes that are not one intact stream of the level's kind, and for
// content longer than expectedSize. A zlib or bzip2 stream may hold less than
// expectedSize, which the caller sees in out.size(); a PPMd stream always
// gives expectedSize bytes, and a wrong expectedSize shows only as a broken
// stream, which very predictable content may hide (the block's checksum
// catches it then). Safe on any bytes: out never grows past
// expectedSize, and the only other large allocation is a PPMd block's model
// memory (at most 256 MB, touched only as far as decoding gets).
bool UnpackBlock(uint8_t level, std::span<const uint8_t> packed, uint32_t expectedSize,
                 std::vector<uint8_t>& out);

}  // namespace qv
