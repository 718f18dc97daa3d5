// The GIF flavour of LZW, kept apart from the GIF container: it takes pixel values and hands
// the container finished data sub-blocks. See README.md beside this file for the rules.
#pragma once

#include <cstdint>
#include <memory>

// Where finished sub-blocks go: block[0] is the length byte (1 to 255), then the data.
class LzwBlockSink {
public:
    virtual ~LzwBlockSink() = default;
    virtual void writeSubBlock(const unsigned char* block, int length) = 0;
};

class LzwEncoder {
public:
    static constexpr int kHashSize = 5003; // a prime above the 4096 codes, at most ~77 % full
    static constexpr int kMaxBits = 12;
    static constexpr int kMaxCodes = 4096;

    // Allocates both hash tables; throws std::bad_alloc when they cannot be had.
    explicit LzwEncoder(LzwBlockSink& sink);
    LzwEncoder(const LzwEncoder&) = delete;
    LzwEncoder& operator=(const LzwEncoder&) = delete;
    ~LzwEncoder();

    // Starts a code stream with codes of bits bits (the minimum code size plus one); emits
    // the clear code.
    void startCodes(int bits);
    void addPixel(unsigned char c);
    // Feeds count pixels; the same as addPixel on each, without the per-call overhead.
    void addPixels(const unsigned char* pixels, int64_t count);
    // Emits the pending string, the end code and the last bits, and flushes the last block.
    void endCodes();

    int32_t codeBits = 0;
    int32_t maxCode = 0;
    int32_t initialBits = 0;
    int32_t bitBuffer = 0; // bits not yet written, least significant first
    int32_t bitCount = 0;
    int32_t prefix = 0;
    bool firstPixel = true;
    int32_t clearCode = 0;
    int32_t endCode = 0;
    int32_t nextCode = 0;
    // A string is known only by its slot: hashCodes[h] holds its code (0 for an empty slot),
    // hashKeys[h] the key prefix * 256 + c. hashKeys is never cleared.
    std::unique_ptr<int32_t[]> hashCodes;
    std::unique_ptr<int32_t[]> hashKeys;
    int32_t blockLength = 0;
    unsigned char block[256] = {};

private:
    void putCode(int32_t code);
    void appendByte(unsigned char byte);
    void flushBlock();

    LzwBlockSink& sink_;
};
