/*
 * Passes bands between two threads by moving two indexes round a ring under one lock, while the
 * rows themselves are filled and drained outside it. The filler alternates nextEmpty and fill, the
 * drainer nextFull and drained. The count of full bands keeps them off the same band, and each
 * side wakes the other after releasing the lock.
 */
#include "band_ring.h"

BandRing::BandRing(int32_t bands, int32_t rowsPerBand, size_t rowBytes)
    : ring(static_cast<size_t>(bands)) {
    const size_t rows = static_cast<size_t>(bands) * static_cast<size_t>(rowsPerBand);
    pixels.reset(new unsigned char[rows * rowBytes]);
    rowTable.reset(new unsigned char*[rows]);
    for (size_t i = 0; i < rows; ++i) {
        rowTable[i] = pixels.get() + i * rowBytes;
    }
    for (size_t b = 0; b < ring.size(); ++b) {
        ring[b].rows = rowTable.get() + b * static_cast<size_t>(rowsPerBand);
    }
}

BandRing::Band* BandRing::nextEmpty(int32_t& drained) {
    std::unique_lock guard(lock);
    bandDrained.wait(guard, [&] { return gaveUp || full < ring.size(); });
    drained = rowsDrained;
    // The index moves only in fill, so asking again before that returns the same band.
    return gaveUp ? nullptr : &ring[nextToFill];
}

void BandRing::fill() {
    {
        const std::lock_guard guard(lock);
        nextToFill = (nextToFill + 1) % ring.size();
        ++full;
    }
    bandFilled.notify_one();
}

void BandRing::close() {
    {
        const std::lock_guard guard(lock);
        closed = true;
    }
    bandFilled.notify_one();
}

int32_t BandRing::waitDrained(int32_t seen) {
    std::unique_lock guard(lock);
    // The last condition ends the wait when no more rows can come.
    bandDrained.wait(guard, [&] { return gaveUp || rowsDrained > seen || (closed && full == 0); });
    return rowsDrained;
}

bool BandRing::drainerGaveUp() {
    const std::lock_guard guard(lock);
    return gaveUp;
}

BandRing::Band* BandRing::nextFull(std::stop_token stop) {
    std::unique_lock guard(lock);
    // A stop request wins over a waiting band: the filler has given up on the whole picture.
    if (!bandFilled.wait(guard, stop, [&] { return full > 0 || closed; }) ||
        stop.stop_requested() || full == 0) {
        return nullptr;
    }
    return &ring[nextToDrain];
}

void BandRing::drained() {
    {
        const std::lock_guard guard(lock);
        // Read before the index moves and the band becomes free to refill.
        rowsDrained += ring[nextToDrain].count;
        nextToDrain = (nextToDrain + 1) % ring.size();
        --full;
    }
    bandDrained.notify_one();
}

void BandRing::giveUp(int32_t rows) {
    {
        const std::lock_guard guard(lock);
        rowsDrained += rows;
        gaveUp = true;
    }
    bandDrained.notify_one();
}
