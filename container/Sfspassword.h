#pragma once
// Checksums of container headers, pages and compressed blocks.
#include <cstdint>

namespace qv {

// Type 0: XOR of the little-endian 32-bit words (trailing bytes not covered).
// Type 1: CRC-16/ARC, zero-extended.  Any other type: 0.
uint32_t CountCRC(const void* buffer, uint32_t length, uint8_t type);

// Recomputes types 0 and 1 and compares; any other type is not checked.
bool CheckCRC(const void* buffer, uint32_t length, uint8_t type, uint32_t stored);

}  // namespace qv
