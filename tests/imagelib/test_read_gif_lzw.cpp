// The LZW decoder on its own: golden pairs of code streams and the exact pixel values they
// must give, including the damaged streams it has to survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif_support.h"
#include "lzw_decoder.h"

using giftest::Bytes;
using giftest::ClearPolicy;
using giftest::CodeWriter;

namespace {

// Sub-blocks held in memory; running past the last one is an error the decoder must never
// provoke, because the terminator always stops it first.
class MemorySource : public LzwDataSource {
public:
    explicit MemorySource(Bytes blocks) : blocks_(std::move(blocks)) {}

    int readSubBlock(unsigned char* dest) override {
        if (position_ >= blocks_.size()) {
            throw std::runtime_error("read past the last sub-block");
        }
        const int n = blocks_[position_++];
        for (int i = 0; i < n; ++i) {
            dest[i] = position_ < blocks_.size() ? blocks_[position_++] : 0;
        }
        return n;
    }
    void skipSubBlocks() override {
        unsigned char scratch[256];
        while (readSubBlock(scratch) != 0) {
        }
    }
    size_t position() const { return position_; }
    size_t size() const { return blocks_.size(); }

private:
    Bytes blocks_;
    size_t position_ = 0;
};

struct Code {
    unsigned value;
    int width;
};

Bytes codeStream(std::initializer_list<Code> codes) {
    CodeWriter writer;
    for (const Code& c : codes) {
        writer.put(c.value, c.width);
    }
    return writer.finish();
}

Bytes decodeAll(const Bytes& blocks, int codeSize, size_t count) {
    MemorySource source(blocks);
    LzwDecoder decoder(source);
    decoder.start(codeSize);
    Bytes out(count, 0xEE);
    decoder.decode(out.data(), out.size());
    return out;
}

struct GoldenCase {
    const char* name;
    int codeSize;
    Bytes data; // code stream, packed into one sub-block plus terminator
    Bytes expected;
};

// Code size 2: clear 4, end 5, first free code 6, widths from 3 bits, 4 bits from code 8.
std::vector<GoldenCase> goldenCases() {
    return {
        {"literals", 2, codeStream({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}), {1, 2, 3, 0, 0}},
        {"known string", 2, codeStream({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}}), {1, 2, 1, 2, 0}},
        // A code equal to the next free one: the previous string plus its own first byte.
        {"code not yet in the table",
         2,
         codeStream({{4, 3}, {2, 3}, {6, 3}, {5, 3}}),
         {2, 2, 2, 0}},
        // Beyond the next free code: decoded as the next free one, then the old code is 0.
        {"code past the next free one",
         2,
         codeStream({{4, 3}, {1, 3}, {7, 3}, {0, 3}, {7, 4}, {5, 4}}),
         {1, 1, 1, 0, 0, 0, 0}},
        {"clear then a code above the clear code",
         2,
         codeStream({{4, 3}, {6, 3}, {1, 3}, {6, 3}, {5, 4}}),
         {0, 1, 0, 1, 0}},
        // After a clear the end code is only colour 0; decoding goes on.
        {"clear then the end code", 2, codeStream({{4, 3}, {5, 3}, {2, 3}, {5, 3}}), {0, 2, 0}},
        {"first code without a clear", 2, codeStream({{1, 3}, {3, 3}, {5, 3}}), {1, 3, 0}},
        {"clears in a row", 2, codeStream({{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}), {2, 0}},
        // A clear mid-stream drops the table and the width grown so far.
        {"clear resets the width",
         2,
         codeStream({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {4, 4}, {3, 3}, {5, 3}}),
         {1, 1, 1, 3, 0}},
        // The bits after an end code are never decoded: everything after it is colour 0.
        {"bits after the end code",
         2,
         codeStream({{4, 3}, {1, 3}, {5, 3}, {1, 3}, {1, 3}}),
         {1, 0, 0, 0}},
        // Above code size 8 only the low byte of a literal picks the colour.
        {"wide literal", 9, codeStream({{512, 10}, {0x1AB, 10}, {513, 10}}), {0xAB, 0}},
        {"code size 11 starts at 12 bits",
         11,
         codeStream({{2048, 12}, {7, 12}, {2049, 12}}),
         {7, 0}},
    };
}

TEST(GifLzwDecoder, GoldenStreams) {
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAll(giftest::packSubBlocks(c.data), c.codeSize, c.expected.size()),
                  c.expected);
    }
}

TEST(GifLzwDecoder, EndCodeSkipsTheRemainingSubBlocks) {
    Bytes blocks = giftest::packSubBlocks(codeStream({{4, 3}, {3, 3}, {5, 3}}), 255, false);
    const Bytes tail = giftest::packSubBlocks({0xFF, 0xFF, 0xFF}, 1);
    blocks.insert(blocks.end(), tail.begin(), tail.end());
    MemorySource source(blocks);
    LzwDecoder decoder(source);
    decoder.start(2);
    Bytes out(6, 0xEE);
    decoder.decode(out.data(), out.size());
    EXPECT_EQ(out, (Bytes{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(source.position(), source.size());
}

TEST(GifLzwDecoder, DataEndingEarlyGivesColourZero) {
    // The terminator arrives while pixels are still owed; the last two bits would start a code
    // of 3 (not colour 0) had the data gone on, but a code cut off by the end is dropped.
    const Bytes blocks = giftest::packSubBlocks(codeStream({{4, 3}, {1, 3}, {3, 2}}));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(decodeAll(blocks, 2, 4), (Bytes{1, 0, 0, 0}));
    MemorySource source(blocks);
    LzwDecoder decoder(source);
    decoder.start(2);
    Bytes out(4);
    decoder.decode(out.data(), out.size());
    // Later calls keep giving zeros and never read past the terminator.
    Bytes more(1000, 0xEE);
    decoder.decode(more.data(), more.size());
    EXPECT_EQ(more, Bytes(1000, 0));
    EXPECT_EQ(source.position(), source.size());
}

struct RoundTrip {
    const char* name;
    int codeSize;
    size_t pixels;
    int maxRun;
    giftest::LzwOptions options;
    int blockSize;
};

// Round trips through an encoder whose table handling each case chooses; giflib checks the
// same streams in the file tests.
TEST(GifLzwDecoder, RoundTrips) {
    const RoundTrip cases[] = {
        {"code size 2", 2, 5000, 6, {}, 255},
        {"code size 3", 3, 5000, 6, {}, 255},
        {"code size 5", 5, 20000, 4, {}, 255},
        {"code size 8 fills the table, then clears", 8, 200000, 3, {}, 255},
        {"table full and never cleared", 8, 200000, 3, {ClearPolicy::kNever}, 255},
        {"long strings, never cleared", 2, 400000, 200, {ClearPolicy::kNever}, 255},
        {"clear every 10 codes", 4, 20000, 5, {ClearPolicy::kEvery, 10}, 255},
        {"one-byte sub-blocks", 6, 30000, 5, {}, 1},
        {"two-byte sub-blocks", 7, 30000, 5, {}, 2},
        {"no leading clear", 8, 30000, 5, {ClearPolicy::kWhenFull, 0, false}, 255},
        // Above 8 bits only the low byte of a literal is a colour; the table is smaller.
        {"code size 9, never cleared", 9, 100000, 4, {ClearPolicy::kNever}, 255},
        {"code size 11", 11, 100000, 4, {}, 255},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes indices =
            giftest::makeIndices(c.pixels, 1u << std::min(c.codeSize, 8), 7, c.maxRun);
        const Bytes blocks =
            giftest::packSubBlocks(giftest::encodeLzw(indices, c.codeSize, c.options), c.blockSize);
        EXPECT_EQ(decodeAll(blocks, c.codeSize, indices.size()), indices);
    }
}

TEST(GifLzwDecoder, OutputSplitAnywhereGivesTheSameValues) {
    // Strings that straddle the caller's boundary continue in the next call.
    const Bytes indices = giftest::makeIndices(60000, 16, 3, 300);
    const Bytes blocks = giftest::packSubBlocks(giftest::encodeLzw(indices, 4));
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, size_t{4095}, size_t{4097}}) {
        SCOPED_TRACE(chunk);
        MemorySource source(blocks);
        LzwDecoder decoder(source);
        decoder.start(4);
        Bytes out(indices.size());
        for (size_t at = 0; at < out.size(); at += chunk) {
            decoder.decode(out.data() + at, std::min(chunk, out.size() - at));
        }
        EXPECT_EQ(out, indices);
    }
}

TEST(GifLzwDecoder, RestartsCleanly) {
    const Bytes first = giftest::makeIndices(3000, 8, 1);
    const Bytes second = giftest::makeIndices(3000, 256, 2);
    Bytes blocks = giftest::packSubBlocks(giftest::encodeLzw(first, 3));
    const Bytes more = giftest::packSubBlocks(giftest::encodeLzw(second, 8));
    blocks.insert(blocks.end(), more.begin(), more.end());
    MemorySource source(blocks);
    LzwDecoder decoder(source);
    decoder.start(3);
    Bytes out(first.size());
    decoder.decode(out.data(), out.size());
    EXPECT_EQ(out, first);
    // Finish the first stream, then run a second one on the same tables.
    Bytes rest(10);
    decoder.decode(rest.data(), rest.size());
    decoder.start(8);
    out.assign(second.size(), 0);
    decoder.decode(out.data(), out.size());
    EXPECT_EQ(out, second);
}

// The decoding rules written out the slow, obvious way: a sub-block buffer with two carried
// bytes read three bytes at a time, prefix and suffix tables, and a pixel stack. The one
// departure of the real decoder, zeros for good once an end code is read, is kept here too.
class PlainLzw {
public:
    PlainLzw(LzwDataSource& source, int codeSize)
        : source_(source), clear_(1u << codeSize), end_(clear_ + 1), codeSize_(codeSize) {
        reset();
    }

    unsigned char next() {
        if (ended_) {
            return 0;
        }
        if (first_) {
            first_ = false;
            return afterClear();
        }
        if (!stack_.empty()) {
            const unsigned char v = stack_.back();
            stack_.pop_back();
            return v;
        }
        unsigned code = readCode();
        if (code == clear_) {
            return afterClear();
        }
        if (code == end_) {
            if (!endOfData_) {
                source_.skipSubBlocks();
                endOfData_ = true;
            }
            ended_ = true;
            return 0;
        }
        unsigned incoming = code;
        if (code >= nextCode_) {
            if (code > nextCode_) {
                incoming = 0;
            }
            stack_.push_back(static_cast<unsigned char>(firstChar_));
            code = oldCode_;
        }
        while (code >= clear_) {
            stack_.push_back(suffix_[code]);
            code = prefix_[code];
        }
        firstChar_ = code;
        if (nextCode_ < 4096) {
            prefix_[nextCode_] = oldCode_;
            suffix_[nextCode_] = static_cast<unsigned char>(firstChar_);
            ++nextCode_;
            if (nextCode_ >= limit_ && width_ < 12) {
                ++width_;
                limit_ *= 2;
            }
        }
        oldCode_ = incoming;
        return static_cast<unsigned char>(firstChar_);
    }

private:
    void reset() {
        width_ = codeSize_ + 1;
        limit_ = 2 * clear_;
        nextCode_ = clear_ + 2;
        stack_.clear();
    }
    unsigned char afterClear() {
        reset();
        unsigned code;
        do {
            code = readCode();
        } while (code == clear_);
        if (code > clear_) {
            code = 0;
        }
        oldCode_ = firstChar_ = code;
        return static_cast<unsigned char>(code);
    }
    unsigned readCode() {
        while (position_ + width_ > bits_) {
            if (endOfData_) {
                return end_;
            }
            buffer_[0] = buffer_[mark_ - 2];
            buffer_[1] = buffer_[mark_ - 1];
            const int n = source_.readSubBlock(&buffer_[2]);
            if (n == 0) {
                endOfData_ = true;
                return end_;
            }
            position_ = position_ - bits_ + 16;
            mark_ = n + 2;
            bits_ = 8 * (n + 2);
        }
        const int at = position_ / 8;
        const unsigned word = buffer_[at] | buffer_[at + 1] << 8 | buffer_[at + 2] << 16;
        const unsigned code = (word >> (position_ % 8)) & ((1u << width_) - 1);
        position_ += width_;
        return code;
    }

    LzwDataSource& source_;
    const unsigned clear_, end_;
    const int codeSize_;
    unsigned char buffer_[2 + 255 + 2] = {};
    int mark_ = 2, bits_ = 0, position_ = 0;
    bool endOfData_ = false, first_ = true, ended_ = false;
    int width_ = 0;
    unsigned limit_ = 0, nextCode_ = 0, oldCode_ = 0, firstChar_ = 0;
    unsigned prefix_[4096] = {};
    unsigned char suffix_[4096] = {};
    std::vector<unsigned char> stack_;
};

// Valid streams with bytes overwritten, and streams of pure noise: every damage the rules
// name (codes past the next free one, clears followed by non-literals, early ends, the empty
// sub-block mid-code) comes up many times, across sub-block boundaries of every size.
TEST(GifLzwDecoder, DamagedStreamsFollowTheRules) {
    uint32_t state = 12345;
    auto random = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int round = 0; round < 400; ++round) {
        const int codeSize = 2 + static_cast<int>(random() % 10);
        const size_t pixels = 1 + random() % 6000;
        Bytes data;
        if (round % 2 == 0) {
            const Bytes indices =
                giftest::makeIndices(pixels, 1u << std::min(codeSize, 8), round, 1 + round % 40);
            data = giftest::encodeLzw(indices, codeSize);
            const size_t hits = 1 + random() % 4;
            for (size_t i = 0; i < hits && !data.empty(); ++i) {
                data[random() % data.size()] = static_cast<unsigned char>(random());
            }
        } else {
            data.resize(1 + random() % 3000);
            for (unsigned char& b : data) {
                b = static_cast<unsigned char>(random());
            }
        }
        const int blockSize = 1 + static_cast<int>(random() % 255);
        Bytes blocks = giftest::packSubBlocks(data, blockSize);
        if (round % 5 == 0) {
            // An empty sub-block in the middle ends the data there; what follows is never read.
            const long cut = static_cast<long>(random() % (data.size() + 1));
            blocks = giftest::packSubBlocks(Bytes(data.begin(), data.begin() + cut), blockSize);
            const Bytes rest = giftest::packSubBlocks(Bytes(data.begin() + cut, data.end()));
            blocks.insert(blocks.end(), rest.begin(), rest.end());
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", code size " + std::to_string(codeSize) +
                     ", sub-blocks of " + std::to_string(blockSize));

        MemorySource plainSource(blocks);
        PlainLzw plain(plainSource, codeSize);
        Bytes expected(pixels + 300);
        for (unsigned char& v : expected) {
            v = plain.next();
        }

        MemorySource source(blocks);
        LzwDecoder decoder(source);
        decoder.start(codeSize);
        Bytes got(expected.size(), 0xEE);
        for (size_t at = 0; at < got.size();) {
            const size_t n = std::min<size_t>(1 + random() % 700, got.size() - at);
            decoder.decode(got.data() + at, n);
            at += n;
        }
        ASSERT_EQ(got, expected);
        EXPECT_EQ(source.position(), plainSource.position());
    }
}

} // namespace
