/*
 * Seals a profile block with a CRC-32 over its bytes and judges a stored block before use. seal()
 * and whyUnusable() share checksumOf, which counts the checksum field as zeros. A sealed block
 * therefore verifies whatever that field held before sealing.
 */
#include "profile_block.h"

#include <array>
#include <cstring>

namespace v92::lorvex::profile {
namespace {

constexpr uint32_t kLayoutVersion = 1;

// CRC-32 (as zlib's), carried on from `crc` over more bytes.
uint32_t crc32(uint32_t crc, const uint8_t *data, size_t size)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The inversions at both ends let a result be passed back as crc to continue over more bytes,
    // as checksumOf does in three parts.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint32_t checksumOf(const std::vector<uint8_t> &block)
{
    // The checksum field itself counts as zeros.
    static const uint8_t zeros[4] = {};
    uint32_t c = crc32(0, block.data(), kChecksumOffset);
    c = crc32(c, zeros, sizeof zeros);
    return crc32(c, block.data() + kChecksumOffset + 4, block.size() - kChecksumOffset - 4);
}

} // namespace

void seal(std::vector<uint8_t> &block)
{
    const uint32_t c = checksumOf(block);
    // Stored low byte first, the order get32 reads.
    for (size_t b = 0; b < 4; ++b)
        block[kChecksumOffset + b] = static_cast<uint8_t>(c >> (8 * b));
}

const char *whyUnusable(const std::vector<uint8_t> &block)
{
    // Size is checked before any byte is read, so the reads below see a full block.
    if (block.size() != kBlockSize)
        return "the profile has the wrong size";
    if (std::memcmp(block.data(), kMagic, sizeof kMagic) != 0)
        return "the stored values are not a quick-connect profile of this modem";
    if (get32(block, 4) != kLayoutVersion)
        return "the profile has an unknown layout";
    if (get32(block, kChecksumOffset) != checksumOf(block))
        return "the profile's checksum does not match (torn or damaged)";
    // nullptr means the block can be used.
    return nullptr;
}

} // namespace v92::lorvex::profile
