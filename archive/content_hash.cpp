#include "content_hash.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MdFree {
    void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};

// Fetched once: OpenSSL 3 looks the algorithm up in its providers, under a lock, at every
// EVP_sha256() initialisation otherwise, which costs more than hashing a small picture.
const EVP_MD* sha256() {
    static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return md.get();
}
} // namespace

std::optional<ContentHash> hashOfDescriptor(int descriptor) {
    // One context and one block per thread, kept: a fresh 128 KiB block a picture would be
    // an mmap and a munmap each time.
    thread_local const std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    constexpr std::size_t kBlock = 64 * 1024;
    thread_local const std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
    if (!ctx || !sha256() || EVP_DigestInit_ex2(ctx.get(), sha256(), nullptr) != 1)
        return std::nullopt;
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(descriptor, block.get(), kBlock, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.get(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        at += n;
    }
    ContentHash hash{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), hash.data(), &length) != 1 || length != hash.size())
        return std::nullopt;
    return hash;
}

std::optional<ContentHash> hashOfBytes(std::string_view bytes) {
    ContentHash hash{};
    unsigned int length = 0;
    if (!sha256() ||
        EVP_Digest(bytes.data(), bytes.size(), hash.data(), &length, sha256(), nullptr) != 1 ||
        length != hash.size())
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
