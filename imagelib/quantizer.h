// Reduces a picture of blue, green, red rows to at most 256 colours and a picture of indices:
// a histogram over a 32 x 64 x 32 colour cube, median cut for the palette, then serpentine
// Floyd-Steinberg mapping through a nearest-colour cache that reuses the histogram's memory.
//
// Calling order, the only one supported:
//   createQuantizer(info);
//   beginPass(info, true);  q->processRows(...) over every row in order;  q->endPass(info);
//   beginPass(info, false); q->processRows(...) over every row in order;  q->endPass(info);
// The first endPass hands paletteStore and palette to info; the second releases the state.
#pragma once

#include <cstdint>

#include "image_info.h"

struct QuantizerState;

using QuantizerBeginPass = void (*)(ImageInfo& info, bool counting);
// source: row pointers of width blue, green, red pixels; indices: row pointers that receive
// width palette indices (untouched while counting).
using QuantizerProcessRows = void (*)(ImageInfo& info, unsigned char* const* source,
                                      unsigned char* const* indices, int32_t count);
using QuantizerEndPass = void (*)(ImageInfo& info);

// A box of the colour cube, inclusive bounds in cell indices; axis 0 blue, 1 green, 2 red.
struct ColorBox {
    int32_t min0, max0;
    int32_t min1, max1;
    int32_t min2, max2;
    int32_t spread;
    int32_t population; // non-empty cells inside the bounds
};

struct QuantizerState {
    QuantizerBeginPass beginPass = nullptr;
    QuantizerProcessRows processRows = nullptr; // countColors or ditherRows
    QuantizerEndPass endPass = nullptr;         // choosePalette or releaseQuantizer
    unsigned char** palette = nullptr;          // planes blue, green, red in paletteStore
    unsigned char* paletteStore = nullptr;      // 768 bytes
    int32_t desiredColors = 256;
    // 32 planes, one per blue cell, each 64 x 32 cells (green major, red minor). Counts
    // while counting. While mapping, 0 for a cell not yet looked up, else its nearest entry:
    // the index in the low byte and the entry's blue, green, red in the bytes above it (never
    // 0, since every chosen entry is a mean of cell centres, blue at least 4).
    uint32_t** histogram = nullptr;
    bool needsZeroing = false;
    int32_t* errors = nullptr;     // (width + 2) columns of blue, green, red, in sixteenths
    bool oddRow = false;           // the next row runs right to left
    int32_t* errorLimit = nullptr; // points at entry 0 of a table indexed -255..255
    int32_t colorCount = 0;

    // Owned blocks behind the pointers above.
    uint32_t* histogramCells = nullptr;
    int32_t* errorLimitTable = nullptr;
    bool paletteHandedOver = false;
};

inline constexpr int kHistogramPlanes = 32;
inline constexpr int kHistogramPlaneCells = 64 * 32;

// The palette index a filled cache cell names.
inline int cachedIndex(uint32_t cell) {
    return static_cast<int>(cell & 0xFF);
}

// Sets up info.quantizer for one picture. "Quant Color Error" unless bytesPerPixel is 3; the
// state exists (and must be discarded) even then.
void createQuantizer(ImageInfo& info);

// Starts the counting pass (counting true) or the mapping pass.
void beginPass(ImageInfo& info, bool counting);

// The state behind info.quantizer, or null.
QuantizerState* quantizerOf(ImageInfo& info);

// The operations the passes install.
void countColors(ImageInfo& info, unsigned char* const* source, unsigned char* const* indices,
                 int32_t count);
void choosePalette(ImageInfo& info);
void ditherRows(ImageInfo& info, unsigned char* const* source, unsigned char* const* indices,
                int32_t count);
void releaseQuantizer(ImageInfo& info);

// The counting pass split over threads: each part of the picture counted into a table of
// its own (kHistogramCells entries, zeroed), the tables then added to the state's; counts
// saturate as countColors' do, so the sum is the same in any split and order.
inline constexpr int kHistogramCells = kHistogramPlanes * kHistogramPlaneCells;
void countColorsInto(uint32_t* cells, unsigned char* const* source, int32_t count, int32_t width);
void addCounts(QuantizerState& state, const uint32_t* cells);

// Median cut helpers, exposed for tests.
void shrinkBox(const QuantizerState& state, ColorBox& box);
// Writes the box's pixel-weighted mean of cell centres into palette entry index.
void boxColor(QuantizerState& state, const ColorBox& box, int index);
// Fills the 4 x 8 x 4 block of cache cells containing cell (b, g, r) with their nearest entries.
void fillCellBlock(QuantizerState& state, int b, int g, int r);

// Releases whatever the state still owns, quietly (failure paths); info.quantizer becomes
// null. Does nothing when there is no state.
void discardQuantizer(ImageInfo& info);
