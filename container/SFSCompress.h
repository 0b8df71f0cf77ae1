#pragma once
// Packing and unpacking of the blocks of block-compressed stored files.
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

int32_t BlockSizeOfLevel(uint8_t level);
bool PackBlock(uint8_t level, std::span<const uint8_t> in, std::vector<uint8_t>& out);
bool UnpackBlock(uint8_t level, std::span<const uint8_t> packed, uint32_t expectedSize,
                 std::vector<uint8_t>& out);

}  // namespace qv
