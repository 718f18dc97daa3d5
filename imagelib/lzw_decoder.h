// The GIF flavour of LZW, kept apart from the GIF container: the container hands it data
// sub-blocks, it hands back pixel values. See README.md beside this file for the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Where the code stream comes from: the container's data sub-blocks.
class LzwDataSource {
public:
    virtual ~LzwDataSource() = default;
    // Reads the next sub-block's data into dest (room for 255 bytes); returns its length,
    // 0 for the terminating empty sub-block.
    virtual int readSubBlock(unsigned char* dest) = 0;
    // Reads and drops sub-blocks up to and including the empty one.
    virtual void skipSubBlocks() = 0;
};

class LzwDecoder {
public:
    static constexpr int kMaxCodes = 4096;
    static constexpr int kMaxWidth = 12;

    // Allocates every table once; nothing is allocated while decoding.
    explicit LzwDecoder(LzwDataSource& source);
    LzwDecoder(const LzwDecoder&) = delete;
    LzwDecoder& operator=(const LzwDecoder&) = delete;
    ~LzwDecoder();

    // Starts a stream with the given minimum code size (2 to 11; the caller checks).
    void start(int codeSize);

    // Writes the next count pixel values (their low eight bits). Once the stream has ended,
    // or its data has run out, every further value is 0. Returns how many of the values came
    // from the data, the zeros after its end not counted.
    size_t decode(unsigned char* out, size_t count);

    // True once every further value is 0 (the stream ended or its data ran out).
    bool finished() const { return finished_; }

private:
    struct Tables;

    // What changes from code to code. decode() works on a local copy, so the compiler can
    // keep it in registers while pixels are stored through a byte pointer; the copy goes
    // back before anything else looks at it.
    struct State {
        // Bit reader over the sub-blocks: codes cross sub-block boundaries freely.
        uint64_t bitBuffer = 0;
        int bitCount = 0;
        int blockLength = 0;
        int blockPosition = 0;
        int codeWidth = 0;
        unsigned codeLimit = 0;
        unsigned nextCode = 0;
        unsigned oldCode = 0;
        unsigned char firstCharacter = 0;
    };

    // Refills state_'s bit buffer from the next sub-blocks; false once the data is over.
    bool refill();
    void resetTable(State& s) const;

    LzwDataSource& source_;
    std::unique_ptr<Tables> tables_;
    State state_;
    unsigned clearCode_ = 0;
    unsigned endCode_ = 0;
    bool endOfData_ = false;
    bool firstCode_ = true;
    bool finished_ = false;

    // The tail of a string that did not fit into the last call's output.
    int pendingStart_ = 0;
    int pendingEnd_ = 0;
};
