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
    state_ = State{};
    resetTable(state_);
    endOfData_ = false;
    firstCode_ = true;
    finished_ = false;
    pendingStart_ = 0;
    pendingEnd_ = 0;
}

void LzwDecoder::resetTable(State& s) const {
    s.codeWidth = static_cast<int>(std::countr_zero(clearCode_)) + 1;
    s.codeLimit = 2 * clearCode_;
    s.nextCode = clearCode_ + 2;
}

bool LzwDecoder::refill() {
    // Once the data is over, every further code is the end code.
    if (endOfData_) {
        return false;
    }
    State& s = state_;
    unsigned char* block = tables_->block;
    while (s.bitCount < s.codeWidth) {
        const int left = s.blockLength - s.blockPosition;
        if (left > 0) {
            s.bitBuffer |= static_cast<uint64_t>(block[s.blockPosition++]) << s.bitCount;
            s.bitCount += 8;
        } else {
            const int n = source_.readSubBlock(block);
            if (n <= 0) {
                // A code cut off by the empty sub-block is dropped with the rest.
                endOfData_ = true;
                return false;
            }
            s.blockLength = std::min(n, 255);
            s.blockPosition = 0;
        }
    }
    return true;
}

size_t LzwDecoder::decode(unsigned char* out, size_t count) {
    const size_t asked = count;
    Tables& t = *tables_;
    if (pendingStart_ < pendingEnd_) {
        const size_t n = std::min(count, static_cast<size_t>(pendingEnd_ - pendingStart_));
        std::memcpy(out, t.stack + pendingStart_, n);
        pendingStart_ += static_cast<int>(n);
        out += n;
        count -= n;
    }
    if (count == 0) {
        return asked;
    }
    if (finished_) {
        std::memset(out, 0, count);
        return asked - count;
    }

    uint32_t* const links = t.link;
    uint16_t* const lengths = t.length;
    const unsigned char* const block = t.block;
    const unsigned clear = clearCode_;
    const unsigned end = endCode_;
    State s = state_;

    auto readCode = [&]() -> unsigned {
        if (s.bitCount < s.codeWidth) {
            if (s.blockLength - s.blockPosition >= 8) {
                // Eight bytes of the current sub-block at once. Bits above the consumed bytes
                // are the stream's own next bits, so OR-ing them in again later changes nothing.
                uint64_t word;
                std::memcpy(&word, block + s.blockPosition, sizeof word);
                s.bitBuffer |= word << s.bitCount;
                const int take = (63 - s.bitCount) >> 3;
                s.blockPosition += take;
                s.bitCount += take * 8;
            } else {
                state_ = s;
                const bool more = refill();
                s = state_;
                if (!more) {
                    return end;
                }
            }
        }
        const unsigned code = static_cast<unsigned>(s.bitBuffer) & ((1u << s.codeWidth) - 1);
        s.bitBuffer >>= s.codeWidth;
        s.bitCount -= s.codeWidth;
        return code;
    };
    // After a clear code (or at the start) the table is empty and the next code must be a
    // literal; anything else, the end code too, becomes colour 0.
    auto afterClear = [&]() -> unsigned char {
        resetTable(s);
        unsigned code;
        do {
            code = readCode();
        } while (code == clear);
        if (code > clear) {
            code = 0;
        }
        s.oldCode = code;
        s.firstCharacter = static_cast<unsigned char>(code);
        return s.firstCharacter;
    };
    auto addEntry = [&](unsigned char last) {
        if (s.nextCode < kMaxCodes) {
            links[s.nextCode] = makeLink(s.oldCode, last, links[s.oldCode] >> 24);
            lengths[s.nextCode] = static_cast<uint16_t>(lengths[s.oldCode] + 1);
            ++s.nextCode;
            if (s.nextCode >= s.codeLimit && s.codeWidth < kMaxWidth) {
                ++s.codeWidth;
                s.codeLimit <<= 1;
            }
        }
    };

    if (firstCode_) {
        firstCode_ = false;
        *out++ = afterClear();
        --count;
    }
    while (count > 0) {
        const unsigned code = readCode();
        if (code < clear) {
            // A literal: one pixel, no chain to walk.
            const unsigned char value = static_cast<unsigned char>(code);
            addEntry(value);
            s.firstCharacter = value;
            s.oldCode = code;
            *out++ = value;
            --count;
            continue;
        }
        if (code == clear) {
            *out++ = afterClear();
            --count;
            continue;
        }
        if (code == end) {
            if (!endOfData_) {
                state_ = s;
                source_.skipSubBlocks();
                endOfData_ = true;
            }
            finished_ = true;
            std::memset(out, 0, count);
            break;
        }

        // A code not yet in the table stands for the previous string plus the first byte
        // of the last output; one beyond that is damage, decoded the same way.
        const bool unknown = code >= s.nextCode;
        const unsigned incoming = code > s.nextCode ? 0 : code;
        const unsigned source = unknown ? s.oldCode : code;
        const unsigned stringLength = lengths[source];
        const unsigned length = stringLength + (unknown ? 1 : 0);
        const unsigned char newFirst = static_cast<unsigned char>(links[source] >> 24);
        const unsigned char previousFirst = s.firstCharacter;
        addEntry(newFirst);
        s.firstCharacter = newFirst;
        s.oldCode = incoming;

        // Strings are written back to front along the prefix chain, straight into the
        // output when they fit, otherwise into the stack for the next call.
        unsigned char* dst = length <= count ? out : t.stack;
        if (unknown) {
            dst[length - 1] = previousFirst;
        }
        unsigned c = source;
        for (unsigned i = stringLength - 1; i > 0; --i) {
            const uint32_t link = links[c];
            dst[i] = static_cast<unsigned char>(link >> 16);
            c = link & 0xFFFu;
        }
        dst[0] = static_cast<unsigned char>(links[c] >> 16);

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
    state_ = s;
    // Past the end code (where the loop broke off) every value is a zero of no data.
    return asked - count;
}
