#include "SFSCompress.h"

namespace qv {

int32_t BlockSizeOfLevel(uint8_t level) {
  switch (level) {
    case 1: case 6: case 7: return 524288;
    case 4: case 5: case 9: return 1572864;
    default: return 1048576;
  }
}

bool PackBlock(uint8_t, std::span<const uint8_t>, std::vector<uint8_t>&) { return false; }
bool UnpackBlock(uint8_t, std::span<const uint8_t>, uint32_t, std::vector<uint8_t>&) { return false; }

}  // namespace qv
