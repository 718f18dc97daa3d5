#include "thumbnail_cache.h"

#include "dib_info.h"
#include "picture_decoder.h"
#include "rastrel.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace thumbnails {
namespace {

// Makes `path` and the folders above it that are missing, each for the user alone.
bool privateFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !privateFolder(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string folderFor(int size) {
    const std::string root = cacheRoot();
    if (root.empty())
        return {};
    return root + (size > normalSize ? "/large" : "/normal");
}

bool modificationTime(const std::string& path, long long& seconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    seconds = st.st_mtim.tv_sec;
    return true;
}

// libjpeg's failures come back here by longjmp; nothing with a destructor lives across it, and
// the pixels are a plain block freed on the way back.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    unsigned char* pixels = nullptr;
};

void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// A JPEG decoded at the smallest of libjpeg's scales that still covers `size`, as RGB.
QImage scaledJpeg(std::FILE* file, int size) {
    jpeg_decompress_struct info {};
    JpegFailure failure {};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.emit_message = jpegQuiet;
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        std::free(failure.pixels);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    const unsigned longer = std::max(info.image_width, info.image_height);
    unsigned denominator = 8;
    while (denominator > 1 && (longer + denominator - 1) / denominator < static_cast<unsigned>(size))
        denominator /= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.out_color_space = JCS_RGB; // CMYK files fail here and go to the library's reader
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    // A picture this large even at an eighth (over 16 megapixels) goes to the library, whose
    // reader bounds its work by the file's data: a few bytes claiming a huge picture must not
    // cost a huge block here.
    if (stride * info.output_height == 0 || stride * info.output_height > std::size_t{48} << 20)
        std::longjmp(failure.back, 1);
    failure.pixels = static_cast<unsigned char*>(std::malloc(stride * info.output_height));
    if (!failure.pixels)
        std::longjmp(failure.back, 1);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = failure.pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    QImage image = QImage(failure.pixels, width, height, static_cast<qsizetype>(stride),
                          QImage::Format_RGB888)
                       .copy();
    std::free(failure.pixels);
    return image;
}

// Any picture through the library: the whole of it, then scaled.
QImage throughLibrary(int fd) {
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    HBITMAP bitmap = nullptr;
    {
        const std::lock_guard guard(rastrelReadLock());
        bitmap = _Read_File(opened.c_str(), nullptr);
    }
    if (!bitmap)
        return {};
    BITMAP description {};
    QImage image;
    if (GetObjectA(bitmap, sizeof description, &description) != 0 && description.bmWidth > 0) {
        const int width = description.bmWidth;
        const int height = std::abs(description.bmHeight);
        QImage rows(width, height, QImage::Format_BGR888);
        BITMAPINFO info = topDownInfo(width, height, 24);
        HDC screen = GetDC(nullptr);
        if (!rows.isNull() && rows.bytesPerLine() == static_cast<qsizetype>(stride24(width)) &&
            GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), rows.bits(), &info,
                      DIB_RGB_COLORS) == height)
            image = rows;
        ReleaseDC(nullptr, screen);
    }
    DeleteObject(bitmap);
    return image;
}
} // namespace

std::string cacheRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/thumbnails";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/thumbnails";
    return {};
}

std::string fileUri(const std::string& absolutePath) {
    // RFC 3986: unreserved characters and the path's "/" stay, every other byte is %XX.
    return "file://" + QByteArray::fromStdString(absolutePath).toPercentEncoding("/").toStdString();
}

std::string thumbnailPath(const std::string& absolutePath, int size) {
    const std::string folder = folderFor(size);
    if (folder.empty())
        return {};
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(fileUri(absolutePath)),
                                                    QCryptographicHash::Md5)
                               .toHex();
    return folder + "/" + md5.toStdString() + ".png";
}

QImage cached(const std::string& absolutePath, int size) {
    long long mtime = 0;
    const std::string path = thumbnailPath(absolutePath, size);
    if (path.empty() || !modificationTime(absolutePath, mtime))
        return {};
    QImageReader reader(QString::fromStdString(path), "png");
    // Only a thumbnail's size: a huge PNG planted in the cache is refused unread.
    if (!reader.canRead() || reader.size().width() > 4 * size || reader.size().height() > 4 * size)
        return {};
    // Qt's reader gives a PNG's text chunks reliably only with the image read.
    const QImage image = reader.read();
    if (image.text(QStringLiteral("Thumb::MTime")) != QString::number(mtime) ||
        image.text(QStringLiteral("Thumb::URI")).toStdString() != fileUri(absolutePath))
        return {};
    return image;
}

QImage scaledPicture(const std::string& absolutePath, int size) {
    const int fd = ::open(absolutePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st {};
    QImage image;
    unsigned char head[2] = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::pread(fd, head, 2, 0) == 2 && head[0] == 0xFF && head[1] == 0xD8) {
            if (std::FILE* file = ::fdopen(::dup(fd), "rb")) {
                image = scaledJpeg(file, size);
                std::fclose(file);
            }
        }
        if (image.isNull())
            image = throughLibrary(fd);
    }
    ::close(fd);
    if (!image.isNull() && (image.width() > size || image.height() > size))
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage thumbnail(const std::string& absolutePath, int size) {
    QImage image = cached(absolutePath, size);
    if (!image.isNull())
        return image;
    long long mtime = 0;
    if (!modificationTime(absolutePath, mtime))
        return {};
    image = scaledPicture(absolutePath, size);
    const std::string folder = folderFor(size);
    if (image.isNull() || folder.empty() || !privateFolder(folder))
        return image;
    QByteArray png;
    {
        QImage stored = image.convertToFormat(QImage::Format_RGB888);
        stored.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(fileUri(absolutePath)));
        stored.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
        stored.setText(QStringLiteral("Software"), QStringLiteral("Gleanery"));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "png").write(stored))
            return image;
    }
    // Written whole under a name of its own, for the user alone, then renamed into place.
    std::string temporary = folder + "/.gleanery-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return image;
    bool written = true;
    for (qsizetype done = 0; written && done < png.size();) {
        const ssize_t n = ::write(fd, png.constData() + done, static_cast<std::size_t>(png.size() - done));
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(name.data(), thumbnailPath(absolutePath, size).c_str()) != 0)
        ::unlink(name.data());
    return image;
}

} // namespace thumbnails
