// Bands of rows handed from one thread that fills them to one thread that drains them, in
// order, through a fixed ring: the filler waits while every band is full, the drainer while
// none is. Neither side ever spins. The drainer may give up (on a failure); the filler then
// gets no more bands and stops. The ring knows nothing of pixels or files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

class BandRing {
public:
    struct Band {
        unsigned char** rows = nullptr; // rowsPerBand rows of rowBytes bytes each
        int32_t count = 0;              // set by the filler: the rows it holds
    };

    // Throws std::bad_alloc when the bands cannot be had.
    BandRing(int32_t bands, int32_t rowsPerBand, size_t rowBytes);
    BandRing(const BandRing&) = delete;
    BandRing& operator=(const BandRing&) = delete;

    // Filler: the next band to fill, waiting while all are full; null once the drainer has
    // given up. drained receives the rows drained so far.
    Band* nextEmpty(int32_t& drained);
    // Filler: hands over the band nextEmpty gave, its count set.
    void fill();
    // Filler: no band will follow.
    void close();
    // Filler: waits until more than seen rows are drained, or every band handed over is (after
    // close), or the drainer has given up. The rows drained by then.
    int32_t waitDrained(int32_t seen);
    bool drainerGaveUp();

    // Drainer: the next full band in order, waiting while there is none; null once the ring is
    // closed and empty, or when stop is requested.
    Band* nextFull(std::stop_token stop);
    // Drainer: the band nextFull gave is done with; its rows count as drained.
    void drained();
    // Drainer: stops after rows more rows of the band in hand; the filler is woken.
    void giveUp(int32_t rows);

private:
    std::mutex lock;
    std::condition_variable_any bandFilled; // the drainer waits on it, or on a stop request
    std::condition_variable bandDrained;    // the filler waits on it
    std::unique_ptr<unsigned char[]> pixels;
    std::unique_ptr<unsigned char*[]> rowTable;
    std::vector<Band> ring;
    size_t nextToFill = 0;
    size_t nextToDrain = 0;
    size_t full = 0; // filled and not yet drained, the one being drained included
    bool closed = false;
    bool gaveUp = false;
    int32_t rowsDrained = 0;
};
