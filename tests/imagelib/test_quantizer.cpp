// The colour quantizer: palette choice by median cut over the 32 x 64 x 32 cube, the mapping
// pass with serpentine error diffusion, and the nearest-colour cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <tuple>

#include "image_info.h"
#include "quantizer.h"
#include "rastrel_error.h"
#include "write_support.h"

using namespace writetest;

namespace {

Bgr centreOf(Bgr c) {
    return Bgr{static_cast<unsigned char>((c.b >> 3) * 8 + 4),
               static_cast<unsigned char>((c.g >> 2) * 4 + 2),
               static_cast<unsigned char>((c.r >> 3) * 8 + 4)};
}

std::tuple<int, int, int> key(Bgr c) {
    return {c.b, c.g, c.r};
}

// A quantizer for a picture width pixels wide, released with the object.
class Running {
public:
    explicit Running(int32_t width) {
        info.width = width;
        info.height = 1;
        createQuantizer(info);
    }
    ~Running() {
        if (info.quantizer != nullptr) {
            discardQuantizer(info);
        }
        if (info.palette != nullptr) {
            delete[] info.paletteStore;
            delete[] info.palette;
        }
    }
    QuantizerState& state() { return *quantizerOf(info); }
    void count(RowBlock& rows) {
        beginPass(info, true);
        for (auto* row : rows.rows) {
            state().processRows(info, &row, nullptr, 1);
        }
        state().endPass(info);
    }
    Bytes map(RowBlock& rows) {
        Bytes out(rows.rows.size() * static_cast<size_t>(info.width));
        for (size_t y = 0; y < rows.rows.size(); ++y) {
            unsigned char* target = out.data() + y * info.width;
            state().processRows(info, &rows.rows[y], &target, 1);
        }
        return out;
    }
    ImageInfo info;
};

} // namespace

TEST(Quantizer, OneColourBecomesItsCellCentreAtIndexZero) {
    struct Case {
        Bgr colour;
        Bgr entry;
    };
    const Case cases[] = {
        {{255, 255, 255}, {252, 254, 252}},
        {{0, 0, 0}, {4, 2, 4}},
        {{10, 200, 77}, {12, 202, 76}},
    };
    for (const Case& c : cases) {
        const Pixels picture = makePixels(7, 5, [&](int, int) { return c.colour; });
        const Quantized q = quantize(picture);
        EXPECT_EQ(q.colorCount, 1);
        EXPECT_EQ(q.palette[0], c.entry);
        for (int i = 1; i < 256; ++i) {
            ASSERT_EQ(q.palette[i], (Bgr{0, 0, 0})) << "entry " << i;
        }
        EXPECT_TRUE(std::all_of(q.indices.begin(), q.indices.end(), [](auto v) { return v == 0; }));
    }
}

TEST(Quantizer, EachOccupiedCellGetsOneEntryAtItsCentre) {
    for (const int k : {2, 3, 17, 200, 256}) {
        // k distinct cells, each pixel anywhere inside its cell, several pixels per cell.
        std::vector<Bgr> cells;
        uint32_t seed = static_cast<uint32_t>(k) * 7919u;
        std::set<std::tuple<int, int, int>> seen;
        while (static_cast<int>(cells.size()) < k) {
            seed = seed * 1664525u + 1013904223u;
            const Bgr c = centreOf(Bgr{static_cast<unsigned char>(seed >> 24),
                                       static_cast<unsigned char>(seed >> 16),
                                       static_cast<unsigned char>(seed >> 8)});
            if (seen.insert(key(c)).second) {
                cells.push_back(c);
            }
        }
        const Pixels picture = makePixels(k, 3, [&](int x, int y) {
            Bgr c = cells[x];
            // Any sample of the cell counts for it: move off the centre within the cell.
            c.b = static_cast<unsigned char>((c.b & ~7) | ((x + y) % 8));
            c.g = static_cast<unsigned char>((c.g & ~3) | (y % 4));
            return c;
        });
        const Quantized q = quantize(picture);
        ASSERT_EQ(q.colorCount, k);
        std::set<std::tuple<int, int, int>> entries;
        for (int i = 0; i < k; ++i) {
            entries.insert(key(q.palette[i]));
        }
        EXPECT_EQ(entries, seen) << k << " cells";
        for (int i = k; i < 256; ++i) {
            ASSERT_EQ(q.palette[i], (Bgr{0, 0, 0})) << "entry " << i;
        }
        for (const auto index : q.indices) {
            ASSERT_LT(index, k);
        }
    }
}

TEST(Quantizer, ManyColoursFillThePaletteAndKeepTheMeanColour) {
    const Pixels picture = photoLike(211, 97, 3);
    const Quantized q = quantize(picture);
    EXPECT_EQ(q.colorCount, 256);
    // Error diffusion passes each pixel's error on to its neighbours, so while single pixels
    // may be off, the picture's mean colour stays where it was.
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < picture.data.size(); ++i) {
        ASSERT_LT(q.indices[i], q.colorCount);
        const Bgr a = picture.data[i];
        const Bgr b = q.palette[q.indices[i]];
        sum[0] += a.b - b.b;
        sum[1] += a.g - b.g;
        sum[2] += a.r - b.r;
    }
    for (const double s : sum) {
        EXPECT_LT(std::abs(s / static_cast<double>(picture.data.size())), 0.5);
    }
}

TEST(Quantizer, MedianCutSplitsTheLongestWeightedAxisAtItsMiddle) {
    // Two cells apart on green only: the split runs along green and the lower half comes first.
    const Pixels picture = makePixels(4, 1, [](int x, int) {
        return x < 3 ? Bgr{100, 10, 50} : Bgr{100, 200, 50};
    });
    const Quantized q = quantize(picture);
    ASSERT_EQ(q.colorCount, 2);
    EXPECT_EQ(q.palette[0], (Bgr{100, 10, 52}));
    EXPECT_EQ(q.palette[1], (Bgr{100, 202, 52}));
    EXPECT_EQ(q.indices, (Bytes{0, 0, 0, 1}));
}

TEST(Quantizer, MedianCutPicksBoxesAndAxesByItsRules) {
    // Each occupied cell holds one pixel unless given more; the colours wanted are few, so
    // every split shows in the palette's order.
    struct Cell {
        int b, g, r;
        uint32_t count = 1;
    };
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        int desired;
        std::vector<Bgr> palette;
    };
    const Case cases[] = {
        // Equal weighted lengths on green and red (12 x 4 = 16 x 3): green is split.
        {"green before red", {{0, 0, 0}, {0, 4, 0}, {0, 0, 3}}, 2, {{4, 2, 16}, {4, 18, 4}}},
        // Blue and red equal (8 x 2 = 16 x 1), green shorter: red is split.
        {"red before blue", {{0, 0, 0}, {2, 0, 0}, {0, 0, 1}}, 2, {{12, 2, 4}, {4, 2, 12}}},
        // Blue and green equal (8 x 3 = 12 x 2), red flat: green is split.
        {"green before blue", {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}}, 2, {{16, 2, 4}, {4, 10, 4}}},
        // Four crowded cells along red at the black corner, two cells far apart at the white
        // end. Splits 1 and 2 (2 n <= 4) take the most populated box, split 3 the widest.
        {"population, then spread",
         {{0, 0, 0, 5}, {0, 0, 1, 5}, {0, 0, 2, 5}, {0, 0, 3, 5}, {31, 63, 0}, {31, 63, 31}},
         4,
         {{4, 2, 8}, {252, 254, 4}, {4, 2, 24}, {252, 254, 252}}},
        // Two boxes of equal population: the one earlier in the list is split first.
        {"ties to the earlier box",
         {{0, 0, 0}, {0, 0, 2}, {0, 63, 0}, {0, 63, 2}},
         4,
         {{4, 2, 4}, {4, 254, 4}, {4, 2, 20}, {4, 254, 20}}},
    };
    for (const Case& c : cases) {
        Running q(1);
        beginPass(q.info, true);
        for (const Cell& cell : c.cells) {
            q.state().histogram[cell.b][cell.g * 32 + cell.r] = cell.count;
        }
        q.state().desiredColors = c.desired;
        q.state().endPass(q.info);
        ASSERT_EQ(q.state().colorCount, static_cast<int>(c.palette.size())) << c.name;
        for (size_t i = 0; i < c.palette.size(); ++i) {
            EXPECT_EQ((Bgr{q.info.palette[0][i], q.info.palette[1][i], q.info.palette[2][i]}),
                      c.palette[i])
                << c.name << ", entry " << i;
        }
    }
}

TEST(Quantizer, ErrorsSpreadInSixteenthsToTheRowBelow) {
    // Palette black (4, 2, 4) and white (252, 254, 252). Two pixels of blue 100 map to black;
    // in sixteenths the first leaves 3 x 96 below its left neighbour (the spare column) and
    // 5 x 96 below itself, the second carries 7 x 96 (limited to 29 units) and adds 3 x 125
    // and 5 x 125, and the 1 x 125 for the pixel past the row's end is dropped. Only blue errs.
    struct Case {
        int exactRows; // rows of palette colours first, so the tested row runs the other way
        std::vector<int32_t> blue; // blue errors of the columns, spare ones included
    };
    const Case cases[] = {
        {0, {288, 855, 721, 0}}, // left to right
        {1, {0, 721, 855, 288}}, // right to left
    };
    const Pixels palette = makePixels(2, 1, [](int x, int) {
        return x == 0 ? Bgr{0, 0, 0} : Bgr{255, 255, 255};
    });
    for (const Case& c : cases) {
        Running q(2);
        RowBlock counted(palette);
        q.count(counted);
        ASSERT_EQ(q.state().colorCount, 2);
        beginPass(q.info, false);
        const Pixels mapped = makePixels(2, c.exactRows + 1, [&](int, int y) {
            return y < c.exactRows ? Bgr{4, 2, 4} : Bgr{100, 2, 4};
        });
        RowBlock rows(mapped);
        const Bytes indices = q.map(rows);
        EXPECT_EQ(Bytes(indices.end() - 2, indices.end()), (Bytes{0, 0})) << c.exactRows;
        const int32_t* errors = q.state().errors;
        std::vector<int32_t> blue;
        for (int column = 0; column < 4; ++column) {
            blue.push_back(errors[3 * column]);
            EXPECT_EQ(errors[3 * column + 1], 0) << "green, column " << column;
            EXPECT_EQ(errors[3 * column + 2], 0) << "red, column " << column;
        }
        EXPECT_EQ(blue, c.blue) << c.exactRows << " exact rows";
    }
}

TEST(Quantizer, ErrorLimitDampsLargeErrors) {
    Running q(1);
    const int32_t* limit = q.state().errorLimit;
    const std::pair<int, int> cases[] = {{0, 0},     {1, 1},     {15, 15},   {16, 16},   {17, 16},
                                         {18, 17},   {47, 31},   {48, 32},   {255, 32},  {-1, -1},
                                         {-17, -16}, {-47, -31}, {-48, -32}, {-255, -32}};
    for (const auto& [error, limited] : cases) {
        EXPECT_EQ(limit[error], limited) << error;
    }
}

TEST(Quantizer, CountsSaturateInsteadOfWrapping) {
    Running q(3);
    const Pixels white = makePixels(3, 1, [](int, int) { return Bgr{255, 255, 255}; });
    RowBlock rows(white);
    beginPass(q.info, true);
    uint32_t& cell = q.state().histogram[31][63 * 32 + 31];
    cell = UINT32_MAX - 1;
    q.state().processRows(q.info, rows.rows.data(), nullptr, 1);
    EXPECT_EQ(cell, UINT32_MAX);
}

TEST(Quantizer, BoxColourKeepsTheColourOfAHugeBox) {
    // Beyond 8.4 million pixels the weighted sums pass 32 bits; the entry must not drift.
    Running q(1);
    beginPass(q.info, true);
    q.state().histogram[31][63 * 32 + 31] = UINT32_MAX;
    q.state().histogram[0][0] = 1;
    q.state().endPass(q.info);
    ASSERT_EQ(q.state().colorCount, 2);
    EXPECT_EQ(q.info.palette[0][0], 4);
    EXPECT_EQ(q.info.palette[0][1], 252);
    EXPECT_EQ(q.info.palette[1][1], 254);
    EXPECT_EQ(q.info.palette[2][1], 252);

    const ColorBox whole{0, 31, 0, 63, 0, 31, 0, 0};
    boxColor(q.state(), whole, 2);
    // (4 + 252 * (2^32 - 1)) / 2^32 rounds to 252: the one black pixel does not move it.
    EXPECT_EQ(q.info.palette[0][2], 252);
    EXPECT_EQ(q.info.palette[1][2], 254);
}

TEST(Quantizer, EquallyNearEntriesGoToTheLowerIndex) {
    // Cell (0, 0, 0) has its centre at blue 4, green 2, red 4; blue 0 and blue 8 are equally
    // near it, and so are green 1 and green 3, whichever entry comes first.
    struct Case {
        Bgr first, second;
    };
    const Case cases[] = {
        {{0, 2, 4}, {8, 2, 4}},
        {{8, 2, 4}, {0, 2, 4}},
        {{4, 1, 4}, {4, 3, 4}},
        {{4, 3, 4}, {4, 1, 4}},
    };
    for (const Case& c : cases) {
        Running q(1);
        beginPass(q.info, true);
        q.state().histogram[0][0] = 1;
        q.state().endPass(q.info);
        QuantizerState& s = q.state();
        s.colorCount = 3;
        const Bgr entries[3] = {{255, 255, 255}, c.first, c.second};
        for (int i = 0; i < 3; ++i) {
            s.palette[0][i] = entries[i].b;
            s.palette[1][i] = entries[i].g;
            s.palette[2][i] = entries[i].r;
        }
        beginPass(q.info, false);
        fillCellBlock(s, 0, 0, 0);
        EXPECT_EQ(cachedIndex(s.histogram[0][0]), 1);
    }
}

TEST(Quantizer, CacheBlocksHoldTheExactNearestEntry) {
    // Pruning by bounds must never drop the true nearest entry: compare every cell of the cube
    // with a brute-force search over the palette of a many-coloured picture.
    const Pixels picture = photoLike(120, 80, 11);
    RowBlock rows(picture);
    Running q(picture.width);
    q.count(rows);
    beginPass(q.info, false);
    QuantizerState& s = q.state();
    for (int b = 0; b < 32; b += 4) {
        for (int g = 0; g < 64; g += 8) {
            for (int r = 0; r < 32; r += 4) {
                fillCellBlock(s, b, g, r);
            }
        }
    }
    for (int b = 0; b < 32; ++b) {
        for (int g = 0; g < 64; ++g) {
            for (int r = 0; r < 32; ++r) {
                int best = -1;
                int bestDistance = INT_MAX;
                for (int i = 0; i < s.colorCount; ++i) {
                    const int db = 8 * b + 4 - s.palette[0][i];
                    const int dg = 3 * (4 * g + 2 - s.palette[1][i]);
                    const int dr = 2 * (8 * r + 4 - s.palette[2][i]);
                    const int d = db * db + dg * dg + dr * dr;
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                const uint32_t cell = s.histogram[b][g * 32 + r];
                ASSERT_EQ(cachedIndex(cell), best) << b << "," << g << "," << r;
                ASSERT_EQ(cell >> 8, s.palette[0][best] | s.palette[1][best] << 8 |
                                         static_cast<uint32_t>(s.palette[2][best]) << 16);
            }
        }
    }
}

TEST(Quantizer, RowsAlternateDirection) {
    // With black and white as the palette, two greys of 100 map to black then white in the
    // direction of travel: the first carries its error into the second. Rows of exact palette
    // colours before them leave no error behind, so only the direction decides.
    const Pixels palette = makePixels(2, 1, [](int x, int) {
        return x == 0 ? Bgr{0, 0, 0} : Bgr{255, 255, 255};
    });
    for (int exactRows = 0; exactRows < 4; ++exactRows) {
        Running q(2);
        RowBlock counted(palette);
        q.count(counted);
        ASSERT_EQ(q.state().colorCount, 2);
        ASSERT_EQ(q.info.palette[0][0], 4);
        beginPass(q.info, false);
        const Pixels mapped = makePixels(2, exactRows + 1, [&](int, int y) {
            return y < exactRows ? Bgr{4, 2, 4} : Bgr{100, 100, 100};
        });
        RowBlock rows(mapped);
        const Bytes indices = q.map(rows);
        const Bytes last(indices.end() - 2, indices.end());
        const Bytes expected = exactRows % 2 == 0 ? Bytes{0, 1} : Bytes{1, 0};
        EXPECT_EQ(last, expected) << "row " << exactRows;
    }
}

TEST(Quantizer, RejectsPicturesThatAreNotThreeBytesPerPixel) {
    ImageInfo info;
    info.width = 4;
    info.bytesPerPixel = 1;
    try {
        createQuantizer(info);
        FAIL() << "no failure";
    } catch (const RastrelError& error) {
        EXPECT_STREQ(error.message, "Quant Color Error");
    }
    ASSERT_NE(info.quantizer, nullptr);
    discardQuantizer(info);
    EXPECT_EQ(info.quantizer, nullptr);
}

TEST(Quantizer, ReleaseReportsAndLeavesThePaletteWithTheRecord) {
    DebugTexts debug;
    const Pixels picture = photoLike(9, 4, 1);
    RowBlock rows(picture);
    Running q(picture.width);
    q.count(rows);
    beginPass(q.info, false);
    q.map(rows);
    q.state().endPass(q.info);
    EXPECT_EQ(q.info.quantizer, nullptr);
    EXPECT_EQ(debug.texts(), std::vector<std::string>{"\nHist Freed\n"});
    ASSERT_NE(q.info.palette, nullptr);
    EXPECT_EQ(q.info.palette[0], q.info.paletteStore);
    EXPECT_EQ(q.info.palette[2], q.info.paletteStore + 512);
}
