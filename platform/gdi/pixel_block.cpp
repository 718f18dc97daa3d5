// Big pixel blocks: a fresh picture of tens of MiB is written once from end to end, and with
// 4 KiB pages most of that time is the kernel faulting in and zeroing one page at a time.
// Mapped on 2 MiB boundaries and marked for huge pages, the same block takes one fault per
// 2 MiB.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include <sanitizer/asan_interface.h>

#include "wingdi.h"

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below two huge pages the saving is a few faults and the rounding would waste more.
constexpr size_t kMappedFrom = size_t{4} << 20;
// Where the block starts inside its mapping. A row copy between two buffers is several times
// slower on some processors when the destination sits 1 to 31 bytes past the source within a
// page; heap blocks this big start 16 bytes into a page, so a block at the mapping's very
// start would pay that on every copy from one of ours into one of theirs. 64 keeps rows on
// cache lines and clear of it in both directions.
constexpr size_t kBlockOffset = 64;

struct Mapping {
    void* start;
    size_t length;
};

// The mapped blocks and their mappings; anything else came from the heap.
struct MappedBlocks {
    std::mutex lock;
    std::unordered_map<void*, Mapping> mappings;
};

MappedBlocks& mapped() {
    static MappedBlocks instance;
    return instance;
}

// An anonymous mapping of length bytes (a multiple of the huge page) at a 2 MiB boundary,
// or null. Over-maps by one huge page and gives back the ends.
void* mapAligned(size_t length) {
    const size_t reserved = length + kHugePage;
    void* region =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(region);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    const size_t head = aligned - start;
    const size_t tail = reserved - head - length;
    if (head != 0) {
        munmap(region, head);
    }
    if (tail != 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    auto* mapping = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages the block still works with small ones.
    madvise(mapping, length, MADV_HUGEPAGE);
    return mapping;
}

} // namespace

extern "C" {

WINGDI_API void* AllocPixelBlock(size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    if (bytes >= kMappedFrom && bytes <= SIZE_MAX / 2) {
        const size_t length = (bytes + kBlockOffset + kHugePage - 1) & ~(kHugePage - 1);
        void* start = mapAligned(length);
        if (start != nullptr) {
            auto* block = static_cast<unsigned char*>(start) + kBlockOffset;
            try {
                auto& m = mapped();
                const std::lock_guard guard(m.lock);
                m.mappings.emplace(block, Mapping{start, length});
            } catch (...) {
                munmap(start, length);
                return std::calloc(bytes, 1);
            }
            // The bytes around the block are no one's: a sanitizer build reports any use.
            ASAN_POISON_MEMORY_REGION(start, kBlockOffset);
            ASAN_POISON_MEMORY_REGION(block + bytes, length - kBlockOffset - bytes);
            return block;
        }
    }
    return std::calloc(bytes, 1);
}

WINGDI_API void FreePixelBlock(void* block) {
    if (block == nullptr) {
        return;
    }
    Mapping mapping{nullptr, 0};
    {
        auto& m = mapped();
        const std::lock_guard guard(m.lock);
        const auto found = m.mappings.find(block);
        if (found != m.mappings.end()) {
            mapping = found->second;
            m.mappings.erase(found);
        }
    }
    if (mapping.start == nullptr) {
        std::free(block);
        return;
    }
    ASAN_UNPOISON_MEMORY_REGION(mapping.start, mapping.length);
    munmap(mapping.start, mapping.length);
}

} // extern "C"
