/*
 * Turns rows of blue, green, red pixels into palette indices in two passes that share one table of
 * colour cells and run through function pointers set by beginPass. The counting pass tallies
 * pixels per cell, and choosePalette cuts the occupied part of the cube into boxes whose mean
 * colours become the palette. The table is then zeroed and serves ditherRows as a cache, which
 * fillCellBlock fills a block at a time when a cell is found empty. The state hangs on
 * info.quantizer until the second pass ends or discardQuantizer drops it.
 */
#include "quantizer.h"

#include <climits>
#include <cstring>

#include "rastrel_error.h"
#include "row_table.h"
#include "wingdi.h"

namespace {

constexpr int kBlueCells = 32;
constexpr int kGreenCells = 64;
constexpr int kRedCells = 32;
constexpr int kCells = kBlueCells * kGreenCells * kRedCells;
static_assert(kCells == kHistogramCells);
constexpr int kErrorRange = 255;

// Equals b * 2048 + g * 32 + r, the same cell as histogram[b][g * 32 + r]. The arguments must be
// cell numbers, not colour values, or the fields overlap.
inline int cellIndex(int b, int g, int r) {
    return (b << 11) | (g << 5) | r;
}

inline uint32_t cellAt(const QuantizerState& state, int b, int g, int r) {
    return state.histogram[b][g * kRedCells + r];
}

void clearHistogram(QuantizerState& state) {
    std::memset(state.histogramCells, 0, sizeof(uint32_t) * kCells);
}

// Large errors are damped so one wrong colour cannot smear across the picture: the first 16
// units pass unchanged, the next 32 at half strength, anything beyond is held at 32.
void buildErrorLimit(QuantizerState& state) {
    state.errorLimitTable = new int32_t[2 * kErrorRange + 1];
    state.errorLimit = state.errorLimitTable + kErrorRange;
    for (int a = 0; a <= kErrorRange; ++a) {
        int limited;
        if (a < 16) {
            limited = a;
        } else if (a < 48) {
            limited = 16 + (a - 16) / 2;
        } else {
            limited = 32;
        }
        state.errorLimit[a] = limited;
        state.errorLimit[-a] = -limited;
    }
}

void allocateErrors(QuantizerState& state, int32_t width) {
    // A spare column at each end takes the error pushed behind a row's first pixel, so ditherRows
    // needs no edge test. clearErrors must not be given a larger width.
    const size_t columns = static_cast<size_t>(width < 0 ? 0 : width) + 2;
    state.errors = new int32_t[columns * 3];
}

void clearErrors(QuantizerState& state, int32_t width) {
    const size_t columns = static_cast<size_t>(width < 0 ? 0 : width) + 2;
    std::memset(state.errors, 0, columns * 3 * sizeof(int32_t));
}

// Frees the working memory; the palette too unless it already belongs to the record.
void freeState(QuantizerState* state) {
    delete[] state->errors;
    delete[] state->errorLimitTable;
    delete[] state->histogramCells;
    delete[] state->histogram;
    if (!state->paletteHandedOver) {
        delete[] state->paletteStore;
        delete[] state->palette;
    }
    delete state;
}

// One distance term of an axis, weighted: the nearest and farthest a colour value x can be
// from the span [lo, hi] of cell centres.
inline void axisBounds(int w, int x, int lo, int hi, int64_t& nearest, int64_t& farthest) {
    const int mid = (lo + hi) >> 1;
    const int64_t toLo = static_cast<int64_t>(w) * (x - lo);
    const int64_t toHi = static_cast<int64_t>(w) * (x - hi);
    if (x < lo) {
        nearest = toLo * toLo;
        farthest = toHi * toHi;
    } else if (x > hi) {
        nearest = toHi * toHi;
        farthest = toLo * toLo;
    } else {
        nearest = 0;
        // Inside the span the farther end is the one across the middle: with lo 4, hi 28 and x 10,
        // mid is 16, so the farthest term is (10 - 28) squared, 324, at weight 1.
        farthest = x <= mid ? toHi * toHi : toLo * toLo;
    }
}

inline uint32_t cacheEntry(unsigned index, const unsigned char* blue, const unsigned char* green,
                           const unsigned char* red) {
    // Widened to unsigned before the shift, since a red of 128 or more moved up 24 bits would not
    // fit a signed int.
    return index | static_cast<uint32_t>(blue[index]) << 8 |
           static_cast<uint32_t>(green[index]) << 16 | static_cast<uint32_t>(red[index]) << 24;
}

} // namespace

QuantizerState* quantizerOf(ImageInfo& info) {
    return static_cast<QuantizerState*>(info.quantizer);
}

void createQuantizer(ImageInfo& info) {
    auto* state = new QuantizerState;
    // Attached before the check and the allocations below, so that a throw from either leaves a
    // state discardQuantizer can find and free.
    info.quantizer = state;
    state->beginPass = beginPass;
    if (info.bytesPerPixel != 3) {
        throw RastrelError("Quant Color Error");
    }
    state->histogramCells = new uint32_t[kCells];
    state->histogram = new uint32_t*[kHistogramPlanes];
    for (int b = 0; b < kHistogramPlanes; ++b) {
        state->histogram[b] = state->histogramCells + static_cast<size_t>(b) * kHistogramPlaneCells;
    }
    clearHistogram(*state);
    state->paletteStore = new unsigned char[768]();
    state->palette = makeRowTable(state->paletteStore, 3, 256);
    state->desiredColors = 256;
    allocateErrors(*state, info.width);
    buildErrorLimit(*state);
}

void beginPass(ImageInfo& info, bool counting) {
    QuantizerState& state = *quantizerOf(info);
    if (counting) {
        state.processRows = countColors;
        state.endPass = choosePalette;
        state.needsZeroing = true;
    } else {
        state.processRows = ditherRows;
        state.endPass = releaseQuantizer;
        if (state.errors == nullptr) {
            allocateErrors(state, info.width);
        }
        if (state.errorLimit == nullptr) {
            buildErrorLimit(state);
        }
        // The block comes from new without initial values, and the first row reads it as the error
        // handed down from a row above.
        clearErrors(state, info.width);
        state.oddRow = false;
    }
    // choosePalette sets the flag, so the counts are wiped here before mapping starts; a count
    // left in a cell would pass for a filled cache entry and yield a meaningless index.
    if (state.needsZeroing) {
        clearHistogram(state);
        state.needsZeroing = false;
    }
}

void countColors(ImageInfo& info, unsigned char* const* source, unsigned char* const*,
                 int32_t count) {
    countColorsInto(quantizerOf(info)->histogramCells, source, count, info.width);
}

void countColorsInto(uint32_t* cells, unsigned char* const* source, int32_t count, int32_t width) {
    for (int32_t row = 0; row < count; ++row) {
        const unsigned char* px = source[row];
        for (int32_t x = 0; x < width; ++x, px += 3) {
            // The pixel (200, 100, 50) falls in cell (25, 25, 6), index 51200 + 800 + 6 = 52006.
            // Green keeps six bits, the others five.
            uint32_t& cell = cells[cellIndex(px[0] >> 3, px[1] >> 2, px[2] >> 3)];
            cell += cell != UINT32_MAX; // saturates rather than wrapping to empty
        }
    }
}

void addCounts(QuantizerState& state, const uint32_t* cells) {
    uint32_t* into = state.histogramCells;
    for (int i = 0; i < kCells; ++i) {
        const uint32_t sum = into[i] + cells[i];
        // A wrapped sum is smaller than either operand: 4294967290 + 10 comes out as 4, and the
        // cell is held at the maximum instead.
        into[i] = sum < into[i] ? UINT32_MAX : sum;
    }
}

// Tightens the box to its occupied cells, then recomputes the spread and population that
// choosePalette ranks boxes by. The lambdas read the box by reference, so bounds tightened on one
// axis shorten the scans of the next.
void shrinkBox(const QuantizerState& state, ColorBox& box) {
    auto blueHas = [&](int b) {
        for (int g = box.min1; g <= box.max1; ++g) {
            for (int r = box.min2; r <= box.max2; ++r) {
                if (cellAt(state, b, g, r) != 0) {
                    return true;
                }
            }
        }
        return false;
    };
    auto greenHas = [&](int g) {
        for (int b = box.min0; b <= box.max0; ++b) {
            for (int r = box.min2; r <= box.max2; ++r) {
                if (cellAt(state, b, g, r) != 0) {
                    return true;
                }
            }
        }
        return false;
    };
    auto redHas = [&](int r) {
        for (int b = box.min0; b <= box.max0; ++b) {
            for (int g = box.min1; g <= box.max1; ++g) {
                if (cellAt(state, b, g, r) != 0) {
                    return true;
                }
            }
        }
        return false;
    };
    // Each bound moves to the first occupied slice from its side; with none, it stays.
    auto shrinkAxis = [](int32_t& lo, int32_t& hi, auto has) {
        if (hi > lo) {
            for (int i = lo; i <= hi; ++i) {
                if (has(i)) {
                    lo = i;
                    break;
                }
            }
        }
        if (hi > lo) {
            for (int i = hi; i >= lo; --i) {
                if (has(i)) {
                    hi = i;
                    break;
                }
            }
        }
    };
    shrinkAxis(box.min0, box.max0, blueHas);
    shrinkAxis(box.min1, box.max1, greenHas);
    shrinkAxis(box.min2, box.max2, redHas);

    // Cell steps of 8, 4 and 8 colour units times the weights 1, 3 and 2 that fillCellBlock uses
    // for blue, green and red. The whole cube gives 248, 756 and 496, whose squares sum to 879056.
    const int32_t d0 = 8 * (box.max0 - box.min0);
    const int32_t d1 = 12 * (box.max1 - box.min1);
    const int32_t d2 = 16 * (box.max2 - box.min2);
    box.spread = d0 * d0 + d1 * d1 + d2 * d2;
    int32_t population = 0;
    for (int b = box.min0; b <= box.max0; ++b) {
        for (int g = box.min1; g <= box.max1; ++g) {
            for (int r = box.min2; r <= box.max2; ++r) {
                // Counts occupied cells, not pixels, so a large area of one colour weighs no more
                // than a single pixel of it.
                population += cellAt(state, b, g, r) != 0;
            }
        }
    }
    box.population = population;
}

void boxColor(QuantizerState& state, const ColorBox& box, int index) {
    // 64-bit sums: a box of a large one-colour picture holds billions of colour units.
    uint64_t total = 0;
    uint64_t s0 = 0;
    uint64_t s1 = 0;
    uint64_t s2 = 0;
    for (int b = box.min0; b <= box.max0; ++b) {
        for (int g = box.min1; g <= box.max1; ++g) {
            for (int r = box.min2; r <= box.max2; ++r) {
                const uint64_t k = cellAt(state, b, g, r);
                if (k != 0) {
                    total += k;
                    s0 += k * static_cast<uint64_t>(8 * b + 4);
                    s1 += k * static_cast<uint64_t>(4 * g + 2);
                    s2 += k * static_cast<uint64_t>(8 * r + 4);
                }
            }
        }
    }
    if (total == 0) {
        return; // only a picture without pixels; its entry stays black
    }
    // Adding half the total rounds to nearest: two pixels at centre 4 and one at 12 sum to 20, and
    // (20 + 1) / 3 gives 7.
    state.palette[0][index] = static_cast<unsigned char>((s0 + total / 2) / total);
    state.palette[1][index] = static_cast<unsigned char>((s1 + total / 2) / total);
    state.palette[2][index] = static_cast<unsigned char>((s2 + total / 2) / total);
}

void choosePalette(ImageInfo& info) {
    QuantizerState& state = *quantizerOf(info);
    // Ownership passes to info before the boxes are allocated, so if that throws, discarding the
    // state leaves the palette to info's owner and it is not freed twice.
    info.paletteStore = state.paletteStore;
    info.palette = state.palette;
    state.paletteHandedOver = true;

    const int desired = state.desiredColors;
    ColorBox* boxes = new ColorBox[desired];
    boxes[0] = ColorBox{0, kBlueCells - 1, 0, kGreenCells - 1, 0, kRedCells - 1, 0, 0};
    shrinkBox(state, boxes[0]);
    int n = 1;
    while (n < desired) {
        // The first half of the splits goes to the most crowded boxes, the rest to the widest.
        ColorBox* pick = nullptr;
        int32_t best = 0;
        const bool byPopulation = 2 * n <= desired;
        for (int i = 0; i < n; ++i) {
            const ColorBox& box = boxes[i];
            // A box of one cell has spread 0 and cannot be divided. When only such boxes remain,
            // pick stays null and the palette has fewer colours than desired.
            if (box.spread <= 0 || box.population <= 0) {
                continue;
            }
            const int32_t value = byPopulation ? box.population : box.spread;
            if (value > best) {
                best = value;
                pick = &boxes[i];
            }
        }
        if (pick == nullptr) {
            break;
        }
        ColorBox& added = boxes[n];
        added = *pick;
        const int32_t l0 = 8 * (pick->max0 - pick->min0);
        const int32_t l1 = 12 * (pick->max1 - pick->min1);
        const int32_t l2 = 16 * (pick->max2 - pick->min2);
        // Green wins ties: red must be strictly longer than green, and blue strictly longer than
        // both.
        int axis = 1;
        if (l2 > l1) {
            axis = 2;
        }
        if (l0 > (l1 > l2 ? l1 : l2)) {
            axis = 0;
        }
        int32_t* lo[3] = {&pick->min0, &pick->min1, &pick->min2};
        int32_t* hi[3] = {&pick->max0, &pick->max1, &pick->max2};
        int32_t* addedLo[3] = {&added.min0, &added.min1, &added.min2};
        // The pick keeps the lower part and the copy takes m + 1 upward, so 0 to 63 becomes 0 to
        // 31 and 32 to 63. Both parts hold occupied cells, because shrinkBox left some in the
        // slice at each end.
        const int32_t m = (*lo[axis] + *hi[axis]) / 2;
        *hi[axis] = m;
        *addedLo[axis] = m + 1;
        shrinkBox(state, *pick);
        shrinkBox(state, added);
        ++n;
    }
    for (int i = 0; i < n; ++i) {
        boxColor(state, boxes[i], i);
    }
    state.colorCount = n;
    delete[] boxes;
    state.needsZeroing = true;
}

void fillCellBlock(QuantizerState& state, int b, int g, int r) {
    const int b0 = b & ~3;
    const int g0 = g & ~7;
    const int r0 = r & ~3;
    // Centres of the block's first cells. For b = 5 the block starts at cell 4 and minB is 36,
    // which is 8 * 4 + 4; the last of its four blue cells has centre 60.
    const int minB = (b >> 2) * 32 + 4;
    const int minG = (g >> 3) * 32 + 2;
    const int minR = (r >> 2) * 32 + 4;
    const int maxB = minB + 24;
    const int maxG = minG + 28;
    const int maxR = minR + 24;

    const unsigned char* blue = state.palette[0];
    const unsigned char* green = state.palette[1];
    const unsigned char* red = state.palette[2];
    const int colors = state.colorCount;

    // Prune: an entry whose nearest possible distance to the block exceeds some entry's
    // farthest one can never win a cell of it.
    int64_t nearest[256];
    int64_t least = INT_MAX;
    for (int i = 0; i < colors; ++i) {
        int64_t n0, f0, n1, f1, n2, f2;
        axisBounds(1, blue[i], minB, maxB, n0, f0);
        axisBounds(3, green[i], minG, maxG, n1, f1);
        axisBounds(2, red[i], minR, maxR, n2, f2);
        nearest[i] = n0 + n1 + n2;
        const int64_t farthest = f0 + f1 + f2;
        if (farthest < least) {
            least = farthest;
        }
    }

    constexpr int kBlockCells = 4 * 8 * 4;
    int32_t bestDistance[kBlockCells];
    unsigned char bestIndex[kBlockCells] = {};
    for (int& d : bestDistance) {
        d = INT_MAX;
    }
    for (int i = 0; i < colors; ++i) {
        // The entry that set least always passes, since its nearest distance is no greater than
        // its farthest, so each cell gets a real winner.
        if (nearest[i] > least) {
            continue;
        }
        const int xb = blue[i];
        const int xg = green[i];
        const int xr = red[i];
        int cell = 0;
        for (int ib = 0; ib < 4; ++ib) {
            const int db = minB + 8 * ib - xb;
            const int32_t termB = db * db;
            for (int ig = 0; ig < 8; ++ig) {
                const int dg = 3 * (minG + 4 * ig - xg);
                const int32_t termBG = termB + dg * dg;
                for (int ir = 0; ir < 4; ++ir, ++cell) {
                    const int dr = 2 * (minR + 8 * ir - xr);
                    // At most 14 * 255 * 255 = 910350, so 32 bits are enough and the first
                    // survivor beats the INT_MAX start.
                    const int32_t distance = termBG + dr * dr;
                    // Strictly nearer only: among equally near entries the lower index stays.
                    if (distance < bestDistance[cell]) {
                        bestDistance[cell] = distance;
                        bestIndex[cell] = static_cast<unsigned char>(i);
                    }
                }
            }
        }
    }
    int cell = 0;
    for (int ib = 0; ib < 4; ++ib) {
        for (int ig = 0; ig < 8; ++ig) {
            uint32_t* plane = state.histogram[b0 + ib] + (g0 + ig) * kRedCells + r0;
            for (int ir = 0; ir < 4; ++ir, ++cell) {
                plane[ir] = cacheEntry(bestIndex[cell], blue, green, red);
            }
        }
    }
}

// Direction and errors live in the state, so rows may arrive in batches of any size as long as
// they come in order. One error row is enough, because a column is overwritten only after its
// pixel has used it.
void ditherRows(ImageInfo& info, unsigned char* const* source, unsigned char* const* indices,
                int32_t count) {
    QuantizerState& state = *quantizerOf(info);
    const int32_t width = info.width;
    const int32_t* limit = state.errorLimit;
    uint32_t* cells = state.histogramCells;
    auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };

    for (int32_t row = 0; row < count; ++row) {
        const unsigned char* px;
        unsigned char* out;
        int32_t* here;     // error column of the current pixel
        int32_t* previous; // error column of the pixel before it (a spare one at first)
        ptrdiff_t step;
        if (!state.oddRow) {
            px = source[row];
            out = indices[row];
            // Pixel x owns error column x + 1, so column 0 is the spare one here and column width
            // + 1 in a reverse row.
            previous = state.errors;
            here = state.errors + 3;
            step = 1;
            state.oddRow = true;
        } else {
            px = source[row] + static_cast<ptrdiff_t>(width - 1) * 3;
            out = indices[row] + (width - 1);
            previous = state.errors + static_cast<ptrdiff_t>(width + 1) * 3;
            here = state.errors + static_cast<ptrdiff_t>(width) * 3;
            step = -1;
            state.oddRow = false;
        }
        // Running errors in sixteenths: cur goes to the next pixel of the row, below to the
        // pixel under this one, belowPrev to the pixel under the previous one.
        int32_t curB = 0, curG = 0, curR = 0;
        int32_t belowB = 0, belowG = 0, belowR = 0;
        int32_t belowPrevB = 0, belowPrevG = 0, belowPrevR = 0;
        for (int32_t n = 0; n < width; ++n) {
            // Adding 8 before the shift rounds the sixteenths to nearest. An error of 64 passes on
            // 448, which is 28 units, and the limit cuts that to 22. The weights total 16 and
            // errors stay within 255, so the table index stays in -255 to 255.
            const int32_t vb = clamp(px[0] + limit[(curB + here[0] + 8) >> 4]);
            const int32_t vg = clamp(px[1] + limit[(curG + here[1] + 8) >> 4]);
            const int32_t vr = clamp(px[2] + limit[(curR + here[2] + 8) >> 4]);
            uint32_t& cached = cells[cellIndex(vb >> 3, vg >> 2, vr >> 3)];
            if (cached == 0) {
                fillCellBlock(state, vb >> 3, vg >> 2, vr >> 3);
            }
            // The cell carries its entry's colour beside the index, so the error needs no
            // second lookup on the path from one pixel to the next.
            const uint32_t entry = cached;
            *out = static_cast<unsigned char>(entry);
            const int32_t errB = vb - static_cast<int32_t>((entry >> 8) & 0xFF);
            const int32_t errG = vg - static_cast<int32_t>((entry >> 16) & 0xFF);
            const int32_t errR = vr - static_cast<int32_t>(entry >> 24);
            // The error is shared in sixteenths: 7 to the next pixel, and 3, 5 and 1 to the row
            // below, behind, under and ahead. The column behind is complete now, since no later
            // pixel of this row adds to it.
            previous[0] = belowPrevB + 3 * errB;
            previous[1] = belowPrevG + 3 * errG;
            previous[2] = belowPrevR + 3 * errR;
            belowPrevB = belowB + 5 * errB;
            belowPrevG = belowG + 5 * errG;
            belowPrevR = belowR + 5 * errR;
            belowB = errB;
            belowG = errG;
            belowR = errR;
            curB = 7 * errB;
            curG = 7 * errG;
            curR = 7 * errR;
            previous = here;
            here += 3 * step;
            px += 3 * step;
            out += step;
        }
        // The last pixel has no successor to store its column, so it is stored here; the share
        // meant for the pixel beyond the edge is dropped.
        previous[0] = belowPrevB;
        previous[1] = belowPrevG;
        previous[2] = belowPrevR;
    }
}

// Ends the mapping pass and destroys the state, so a kept pointer to it is dead after this call.
// Freed pointers are nulled because freeState deletes them again; the palette stays with info.
void releaseQuantizer(ImageInfo& info) {
    QuantizerState* state = quantizerOf(info);
    delete[] state->errors;
    state->errors = nullptr;
    delete[] state->errorLimitTable;
    state->errorLimitTable = nullptr;
    state->errorLimit = nullptr;
    delete[] state->histogramCells;
    state->histogramCells = nullptr;
    OutputDebugStringA("\nHist Freed\n");
    info.quantizer = nullptr;
    freeState(state);
}

// A palette already handed over stays with info, and a call after releaseQuantizer finds null and
// returns.
void discardQuantizer(ImageInfo& info) {
    QuantizerState* state = quantizerOf(info);
    if (state == nullptr) {
        return;
    }
    info.quantizer = nullptr;
    freeState(state);
}
