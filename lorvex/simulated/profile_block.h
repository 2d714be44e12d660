// The quick-connect profile block: sealing it with a checksum when it is made, and checking
// a block read back from the store before the modem trusts it.
#pragma once

#include <cstdint>
#include <vector>

namespace v92::lorvex::profile {

// Writes the block's checksum (CRC-32 of the whole block with the checksum field zeroed,
// little-endian at kChecksumOffset). The block must be kBlockSize bytes.
void seal(std::vector<uint8_t> &block);

// Why a block cannot be used as our profile (wrong size, not ours, another layout, torn or
// damaged), or nullptr when it can.
const char *whyUnusable(const std::vector<uint8_t> &block);

} // namespace v92::lorvex::profile
