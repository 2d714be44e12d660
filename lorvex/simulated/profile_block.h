// The quick-connect profile block: sealing it with a checksum when it is made, and checking
// a block read back from the store before the modem trusts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace v92::lorvex::profile {

// The block as the registry holds it: seven values laid end to end.
constexpr size_t kValueCount = 7;
constexpr size_t kValueSizes[kValueCount] = {512, 512, 512, 512, 512, 512, 62};
constexpr size_t kBlockSize = 3134;
constexpr size_t kChecksumOffset = 20;  // CRC-32 of the block (seal)
constexpr size_t kSamplesOffset = 1587; // 128 little-endian int32 samples from here
constexpr size_t kSampleCount = 128;
constexpr char kMagic[4] = {'V', '9', '2', 'Q'};

// Writes the block's checksum (CRC-32 of the whole block with the checksum field zeroed,
// little-endian at kChecksumOffset). The block must be kBlockSize bytes.
void seal(std::vector<uint8_t> &block);

// Why a block cannot be used as our profile (wrong size, not ours, another layout, torn or
// damaged), or nullptr when it can.
const char *whyUnusable(const std::vector<uint8_t> &block);

} // namespace v92::lorvex::profile
