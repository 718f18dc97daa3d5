// Feeds one input to _Read_File as a file on disk, with a progress window so that the
// progress paths run too. Every outcome but a crash, a hang or a leak is fine.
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

const std::string& inputPath() {
    static const std::string path = [] {
        // One file per process, so parallel fuzzing jobs never share it.
        const std::filesystem::path dir = std::filesystem::exists("/dev/shm")
                                              ? std::filesystem::path("/dev/shm")
                                              : std::filesystem::temp_directory_path();
        std::string pattern = (dir / "fuzz_read_file-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        close(fd);
        return pattern;
    }();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(inputPath().c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RemoveAtExit cleanup;
    static HWND progress = CreateMessageWindow(&ignoreMessage);
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (file == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
    HBITMAP bitmap = _Read_File(inputPath().c_str(), progress);
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    return 0;
}
