#include "content_hash.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
} // namespace

std::optional<ContentHash> hashOfDescriptor(int descriptor) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<unsigned char> block(256 * 1024);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(descriptor, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        at += n;
    }
    ContentHash hash{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), hash.data(), &length) != 1 || length != hash.size())
        return std::nullopt;
    return hash;
}

std::optional<ContentHash> hashOfFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::optional<ContentHash> hash = hashOfDescriptor(fd);
    ::close(fd);
    return hash;
}

std::string hexOf(const ContentHash& hash) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(hash.size() * 2);
    for (unsigned char b : hash) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}
