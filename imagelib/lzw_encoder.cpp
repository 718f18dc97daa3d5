/*
 * Compresses pixels into variable-width LZW codes, packed low bit first into sub-blocks of up to
 * 255 data bytes for the sink. startCodes comes first, then pixels in calls of any length, then
 * endCodes. The string matched so far stays in prefix between calls, so matches run across them.
 * Pixel values must be below clearCode, because a single pixel serves as its own code.
 */
#include "lzw_encoder.h"

#include <cstring>

LzwEncoder::LzwEncoder(LzwBlockSink& sink)
    : hashCodes(new int32_t[kHashSize]()), hashKeys(new int32_t[kHashSize]()), sink_(sink) {}

LzwEncoder::~LzwEncoder() = default;

void LzwEncoder::startCodes(int bits) {
    codeBits = initialBits = bits;
    maxCode = (1 << bits) - 1;
    clearCode = 1 << (bits - 1);
    endCode = clearCode + 1;
    nextCode = clearCode + 2;
    firstPixel = true;
    blockLength = 0;
    bitBuffer = 0;
    bitCount = 0;
    // Zero marks an empty slot, which works because assigned codes start at clearCode + 2. Old
    // keys can stay, as they are read only where the code is nonzero.
    std::memset(hashCodes.get(), 0, sizeof(int32_t) * kHashSize);
    putCode(clearCode);
}

void LzwEncoder::putCode(int32_t code) {
    bitBuffer |= code << bitCount;
    bitCount += codeBits;
    while (bitCount >= 8) {
        appendByte(static_cast<unsigned char>(bitBuffer & 0xFF));
        bitBuffer >>= 8;
        bitCount -= 8;
    }
    // The width grows after the first code written once the table has outgrown it, which is
    // the moment a decoder, one code behind, grows its own.
    if (nextCode > maxCode) {
        ++codeBits;
        // From 9 bits, nextCode 512 exceeds 511, so the width becomes 10 and the limit 1023. At 12
        // bits the limit is 4096, which nextCode never exceeds, so growth stops there.
        maxCode = codeBits == kMaxBits ? kMaxCodes : (1 << codeBits) - 1;
    }
}

void LzwEncoder::appendByte(unsigned char byte) {
    block[++blockLength] = byte;
    if (blockLength >= 255) {
        flushBlock();
    }
}

void LzwEncoder::flushBlock() {
    if (blockLength > 0) {
        block[0] = static_cast<unsigned char>(blockLength);
        sink_.writeSubBlock(block, blockLength + 1);
        blockLength = 0;
    }
}

void LzwEncoder::addPixel(unsigned char c) {
    addPixels(&c, 1);
}

void LzwEncoder::addPixels(const unsigned char* pixels, int64_t count) {
    int64_t i = 0;
    if (count <= 0) {
        return;
    }
    if (firstPixel) {
        prefix = pixels[0];
        firstPixel = false;
        i = 1;
    }
    int32_t* codes = hashCodes.get();
    int32_t* keys = hashKeys.get();
    // The coder's hot state lives in locals for the loop; putCode's work is inlined below.
    int32_t current = prefix;
    uint32_t bits = static_cast<uint32_t>(bitBuffer);
    int32_t count8 = bitCount;
    int32_t width = codeBits;
    int32_t limit = maxCode;
    int32_t next = nextCode;
    auto emit = [&](int32_t code) {
        bits |= static_cast<uint32_t>(code) << count8;
        count8 += width;
        while (count8 >= 8) {
            block[++blockLength] = static_cast<unsigned char>(bits);
            if (blockLength >= 255) {
                flushBlock();
            }
            bits >>= 8;
            count8 -= 8;
        }
        if (next > limit) {
            ++width;
            limit = width == kMaxBits ? kMaxCodes : (1 << width) - 1;
        }
    };
    for (; i < count; ++i) {
        const int32_t c = pixels[i];
        int32_t h = c * 16 + current;
        // The sum is at most 255 * 16 + 4095 = 8175, so one subtraction brings it below 5003.
        if (h >= kHashSize) {
            h -= kHashSize;
        }
        const int32_t key = current * 256 + c;
        int32_t code = codes[h];
        if (code != 0) {
            if (keys[h] == key) {
                current = code;
                continue;
            }
            // Probe downwards by a step that visits every slot before repeating.
            const int32_t d = h == 0 ? 1 : kHashSize - h;
            // From h 3500, d is 1503 and the probes go to 1997, 494, then -1009 + 5003 = 3994. The
            // table never fills, so an empty slot ends the search for an absent key.
            for (;;) {
                h -= d;
                if (h < 0) {
                    h += kHashSize;
                }
                code = codes[h];
                if (code == 0 || keys[h] == key) {
                    break;
                }
            }
            if (code != 0) {
                current = code;
                continue;
            }
        }
        // No code exists for current followed by c: current is written, and the pair takes the
        // empty slot h.
        emit(current);
        if (next < kMaxCodes) {
            codes[h] = next++;
            keys[h] = key;
        } else {
            // The table is full: a clear code at the full width, then back to the start.
            std::memset(codes, 0, sizeof(int32_t) * kHashSize);
            next = clearCode + 2;
            emit(clearCode);
            width = initialBits;
            limit = (1 << width) - 1;
        }
        current = c;
    }
    prefix = current;
    bitBuffer = static_cast<int32_t>(bits);
    bitCount = count8;
    codeBits = width;
    maxCode = limit;
    nextCode = next;
}

void LzwEncoder::endCodes() {
    if (!firstPixel) {
        // Writing the pending string can widen the codes, so the end code must follow it at the
        // updated width.
        putCode(prefix);
    }
    putCode(endCode);
    // At most 7 bits remain; the unused high bits of the last byte are zero.
    if (bitCount > 0) {
        appendByte(static_cast<unsigned char>(bitBuffer & 0xFF));
    }
    flushBlock();
}
