// ScanWork: the bytes a scan has read so far, and the caller's chance to end a long one. Every
// so much reading the scan asks `giveWay` (the walk lets its events run there, so Stop and the
// window are served while a large page is read) and ends once it says no.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

class ScanWork {
public:
    using GiveWay = std::function<bool()>;

    void setGiveWay(GiveWay giveWay) { giveWay_ = std::move(giveWay); }

    // Counts `bytes` read; false once the scan is to end.
    bool spend(std::size_t bytes) {
        done_ += bytes;
        if (!ended_ && done_ >= nextAsk_) {
            nextAsk_ = done_ + quantum;
            if (giveWay_ && !giveWay_())
                ended_ = true;
        }
        return !ended_;
    }

    std::size_t done() const { return done_; }
    bool ended() const { return ended_; }

    // About a tenth of a millisecond of reading: asking the clock costs nothing beside it.
    static constexpr std::size_t quantum = 64 * 1024;

private:
    GiveWay giveWay_;
    std::size_t done_ = 0;
    std::size_t nextAsk_ = quantum;
    bool ended_ = false;
};
