// Feeds one input to _Read_File as a file on disk, with a progress window so that the
// progress paths run too. Every outcome but a crash, a hang or a leak is fine.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "rastrel.h"
#include "wingdi.h"

namespace {

LRESULT ignoreMessage(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// Where the inputs are written: memory, when there is a /dev/shm.
std::string inputPattern() {
    const std::filesystem::path dir = std::filesystem::exists("/dev/shm")
                                          ? std::filesystem::path("/dev/shm")
                                          : std::filesystem::temp_directory_path();
    return (dir / "fuzz_read_file-XXXXXX").string();
}

} // namespace

// Each input gets a file of its own, made fresh (so parallel fuzzing jobs never share one) and
// removed as soon as it is read: nothing is left behind however the process ends, unless it
// ends inside the read, when the fuzzer keeps the input anyway.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HWND progress = CreateMessageWindow(&ignoreMessage);
    static const std::string pattern = inputPattern();
    std::string path = pattern;
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::perror("write");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    HBITMAP bitmap = _Read_File(path.c_str(), progress);
    std::remove(path.c_str());
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    return 0;
}
