// The hand-off between the GIF writer's dither and its coder: bands arrive whole and in order
// across threads through a ring smaller than the picture, a drainer that gives up releases a
// filler waiting on a full ring, and a stop request or a close releases a waiting drainer.
#include <gtest/gtest.h>

#include <stop_token>
#include <thread>
#include <vector>

#include "band_ring.h"

namespace {

constexpr int32_t kRowsPerBand = 3;
constexpr size_t kRowBytes = 5;

// Band n holds (n mod 3) + 1 rows; each byte says its band, row and column.
int32_t rowsOfBand(int n) {
    return n % kRowsPerBand + 1;
}
unsigned char byteOf(int band, int32_t row, size_t column) {
    return static_cast<unsigned char>(band * 16 + row * 5 + static_cast<int>(column));
}

} // namespace

TEST(BandRing, BandsArriveWholeAndInOrderThroughASmallRing) {
    for (const int32_t bands : {1, 2, 4}) {
        SCOPED_TRACE(bands);
        constexpr int kBands = 200;
        BandRing ring(bands, kRowsPerBand, kRowBytes);
        std::vector<int32_t> drainedSeen;
        std::thread filler([&] {
            for (int n = 0; n < kBands; ++n) {
                int32_t drained = 0;
                BandRing::Band* band = ring.nextEmpty(drained);
                if (band == nullptr) {
                    ADD_FAILURE() << "no band " << n;
                    break;
                }
                drainedSeen.push_back(drained);
                band->count = rowsOfBand(n);
                for (int32_t r = 0; r < band->count; ++r) {
                    for (size_t c = 0; c < kRowBytes; ++c) {
                        band->rows[r][c] = byteOf(n, r, c);
                    }
                }
                ring.fill();
            }
            ring.close();
        });
        int32_t rows = 0;
        int n = 0;
        int wrong = 0;
        while (BandRing::Band* band = ring.nextFull(std::stop_token{})) {
            wrong += band->count != rowsOfBand(n);
            for (int32_t r = 0; r < band->count; ++r) {
                for (size_t c = 0; c < kRowBytes; ++c) {
                    wrong += band->rows[r][c] != byteOf(n, r, c);
                }
            }
            rows += band->count;
            ring.drained();
            ++n;
        }
        filler.join();
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(n, kBands);
        EXPECT_EQ(ring.waitDrained(rows - 1), rows);
        EXPECT_FALSE(ring.drainerGaveUp());
        // The filler got band n only once all but the ring's worth before it were drained.
        ASSERT_EQ(drainedSeen.size(), static_cast<size_t>(kBands));
        int32_t mustBeDrained = 0;
        for (int k = 0; k < kBands; ++k) {
            if (k >= bands) {
                mustBeDrained += rowsOfBand(k - bands);
            }
            EXPECT_GE(drainedSeen[static_cast<size_t>(k)], mustBeDrained) << "band " << k;
        }
    }
}

TEST(BandRing, AGiveUpReleasesAFillerWaitingOnAFullRing) {
    BandRing ring(2, kRowsPerBand, kRowBytes);
    for (int n = 0; n < 2; ++n) {
        int32_t drained = -1;
        BandRing::Band* band = ring.nextEmpty(drained);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(drained, 0);
        band->count = kRowsPerBand;
        ring.fill();
    }
    std::thread drainer([&] {
        EXPECT_NE(ring.nextFull(std::stop_token{}), nullptr);
        ring.giveUp(2); // two rows of the first band were done
    });
    // The ring is full: this waits until the drainer gives up, or finds it given up.
    int32_t drained = -1;
    EXPECT_EQ(ring.nextEmpty(drained), nullptr);
    drainer.join();
    EXPECT_EQ(drained, 2);
    EXPECT_TRUE(ring.drainerGaveUp());
    EXPECT_EQ(ring.waitDrained(2), 2); // returns at once
}

TEST(BandRing, AStopRequestOrACloseReleasesAWaitingDrainer) {
    {
        BandRing ring(2, kRowsPerBand, kRowBytes);
        bool gotBand = true;
        std::jthread drainer(
            [&](std::stop_token stop) { gotBand = ring.nextFull(stop) != nullptr; });
        drainer.request_stop();
        drainer.join();
        EXPECT_FALSE(gotBand);
    }
    {
        // A stop request wins over bands still waiting: the filler has given up on them.
        BandRing ring(2, kRowsPerBand, kRowBytes);
        int32_t drained = 0;
        ring.nextEmpty(drained)->count = 1;
        ring.fill();
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(ring.nextFull(stop.get_token()), nullptr);
    }
    {
        BandRing ring(2, kRowsPerBand, kRowBytes);
        bool gotBand = true;
        std::thread drainer([&] { gotBand = ring.nextFull(std::stop_token{}) != nullptr; });
        ring.close();
        drainer.join();
        EXPECT_FALSE(gotBand);
        EXPECT_EQ(ring.waitDrained(0), 0); // closed and empty: nothing more will come
    }
}
