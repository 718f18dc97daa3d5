#include "lzw_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

struct LzwDecoder::Tables {
    // One word per code, so walking a string touches one array: the prefix code in bits
    // 0-15, the string's last byte in bits 16-23, its first byte in bits 24-31.
    uint32_t link[kMaxCodes];
    uint16_t length[kMaxCodes];
    // The current sub-block; the padding lets the bit reader load eight bytes at once.
    unsigned char block[255 + 8];
    // A string that does not fit into the caller's output is built here; the longest
    // string a 4096-entry table can hold is shorter than this.
    unsigned char stack[kMaxCodes + 8];
};

namespace {

constexpr uint32_t makeLink(unsigned prefix, unsigned last, unsigned first) {
    return (prefix & 0xFFFFu) | (last & 0xFFu) << 16 | (first & 0xFFu) << 24;
}

} // namespace

LzwDecoder::LzwDecoder(LzwDataSource& source)
    : source_(source), tables_(std::make_unique<Tables>()) {}

LzwDecoder::~LzwDecoder() = default;

void LzwDecoder::start(int codeSize) {
    clearCode_ = 1u << codeSize;
    endCode_ = clearCode_ + 1;
    Tables& t = *tables_;
    std::memset(&t, 0, sizeof t);
    // Codes below the clear code stand for themselves; only their low byte indexes a colour.
    for (unsigned c = 0; c < clearCode_; ++c) {
        t.link[c] = makeLink(0, c, c);
        t.length[c] = 1;
    }
    bitBuffer_ = 0;
    bitCount_ = 0;
    blockLength_ = 0;
    blockPosition_ = 0;
    endOfData_ = false;
    firstCode_ = true;
    finished_ = false;
    oldCode_ = 0;
    firstCharacter_ = 0;
    resetTable();
}

void LzwDecoder::resetTable() {
    codeWidth_ = static_cast<int>(std::countr_zero(clearCode_)) + 1;
    codeLimit_ = 2 * clearCode_;
    nextCode_ = clearCode_ + 2;
    pendingStart_ = 0;
    pendingEnd_ = 0;
}

bool LzwDecoder::refill() {
    // Once the data is over, every further code is the end code.
    if (endOfData_) {
        return false;
    }
    unsigned char* block = tables_->block;
    while (bitCount_ < codeWidth_) {
        const int left = blockLength_ - blockPosition_;
        if (left >= 8) {
            // Bits above the consumed bytes are the stream's own next bits, so OR-ing them
            // in again on the next refill changes nothing.
            uint64_t word;
            std::memcpy(&word, block + blockPosition_, sizeof word);
            bitBuffer_ |= word << bitCount_;
            const int take = (63 - bitCount_) >> 3;
            blockPosition_ += take;
            bitCount_ += take * 8;
        } else if (left > 0) {
            bitBuffer_ |= static_cast<uint64_t>(block[blockPosition_++]) << bitCount_;
            bitCount_ += 8;
        } else {
            const int n = source_.readSubBlock(block);
            if (n <= 0) {
                // A code cut off by the empty sub-block is dropped with the rest.
                endOfData_ = true;
                return false;
            }
            blockLength_ = std::min(n, 255);
            blockPosition_ = 0;
        }
    }
    return true;
}

inline unsigned LzwDecoder::readCode() {
    if (bitCount_ < codeWidth_) {
        if (blockLength_ - blockPosition_ >= 8 && !endOfData_) {
            // The common case, kept inline: eight bytes of the current sub-block at once.
            uint64_t word;
            std::memcpy(&word, tables_->block + blockPosition_, sizeof word);
            bitBuffer_ |= word << bitCount_;
            const int take = (63 - bitCount_) >> 3;
            blockPosition_ += take;
            bitCount_ += take * 8;
        } else if (!refill()) {
            return endCode_;
        }
    }
    const unsigned code = static_cast<unsigned>(bitBuffer_) & ((1u << codeWidth_) - 1);
    bitBuffer_ >>= codeWidth_;
    bitCount_ -= codeWidth_;
    return code;
}

unsigned char LzwDecoder::afterClear() {
    resetTable();
    unsigned code;
    do {
        code = readCode();
    } while (code == clearCode_);
    // Only a literal can follow a clear; anything else (the end code too) becomes colour 0.
    if (code > clearCode_) {
        code = 0;
    }
    oldCode_ = code;
    firstCharacter_ = static_cast<unsigned char>(code);
    return firstCharacter_;
}

void LzwDecoder::decode(unsigned char* out, size_t count) {
    Tables& t = *tables_;
    if (pendingStart_ < pendingEnd_) {
        const size_t n = std::min(count, static_cast<size_t>(pendingEnd_ - pendingStart_));
        std::memcpy(out, t.stack + pendingStart_, n);
        pendingStart_ += static_cast<int>(n);
        out += n;
        count -= n;
    }
    while (count > 0) {
        if (finished_) {
            std::memset(out, 0, count);
            return;
        }
        if (firstCode_) {
            firstCode_ = false;
            *out++ = afterClear();
            --count;
            continue;
        }
        const unsigned code = readCode();
        if (code == clearCode_) {
            *out++ = afterClear();
            --count;
            continue;
        }
        if (code == endCode_) {
            if (!endOfData_) {
                source_.skipSubBlocks();
                endOfData_ = true;
            }
            finished_ = true;
            continue;
        }

        if (code < clearCode_) {
            // A literal: one pixel, no chain to walk.
            const unsigned char value = static_cast<unsigned char>(code);
            if (nextCode_ < kMaxCodes) {
                t.link[nextCode_] = makeLink(oldCode_, value, t.link[oldCode_] >> 24);
                t.length[nextCode_] = static_cast<uint16_t>(t.length[oldCode_] + 1);
                ++nextCode_;
                if (nextCode_ >= codeLimit_ && codeWidth_ < kMaxWidth) {
                    ++codeWidth_;
                    codeLimit_ <<= 1;
                }
            }
            firstCharacter_ = value;
            oldCode_ = code;
            *out++ = value;
            --count;
            continue;
        }

        // A code not yet in the table stands for the previous string plus the first byte
        // of the last output; one beyond that is damage, decoded the same way.
        const bool unknown = code >= nextCode_;
        const unsigned incoming = code > nextCode_ ? 0 : code;
        const unsigned source = unknown ? oldCode_ : code;
        const unsigned stringLength = t.length[source];
        const unsigned length = stringLength + (unknown ? 1 : 0);
        const unsigned char newFirst = static_cast<unsigned char>(t.link[source] >> 24);
        const unsigned char previousFirst = firstCharacter_;

        if (nextCode_ < kMaxCodes) {
            t.link[nextCode_] = makeLink(oldCode_, newFirst, t.link[oldCode_] >> 24);
            t.length[nextCode_] = static_cast<uint16_t>(t.length[oldCode_] + 1);
            ++nextCode_;
            if (nextCode_ >= codeLimit_ && codeWidth_ < kMaxWidth) {
                ++codeWidth_;
                codeLimit_ <<= 1;
            }
        }
        firstCharacter_ = newFirst;
        oldCode_ = incoming;

        // Strings are written back to front along the prefix chain, straight into the
        // output when they fit, otherwise into the stack for the next call.
        unsigned char* dst = length <= count ? out : t.stack;
        if (unknown) {
            dst[length - 1] = previousFirst;
        }
        unsigned c = source;
        for (unsigned i = stringLength - 1; i > 0; --i) {
            const uint32_t link = t.link[c];
            dst[i] = static_cast<unsigned char>(link >> 16);
            c = link & 0xFFFu;
        }
        dst[0] = static_cast<unsigned char>(t.link[c] >> 16);

        if (dst == out) {
            out += length;
            count -= length;
        } else {
            std::memcpy(out, t.stack, count);
            pendingStart_ = static_cast<int>(count);
            pendingEnd_ = static_cast<int>(length);
            count = 0;
        }
    }
}
