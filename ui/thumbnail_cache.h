// Thumbnails as the freedesktop.org thumbnail standard shares them between viewers:
// $XDG_CACHE_HOME/thumbnails/normal (128 pixels) and large (256), each a PNG named by the MD5
// of the picture's file URI, carrying Thumb::URI and Thumb::MTime; folders 0700, files 0600,
// each written under a temporary name and renamed, so no viewer ever reads half of one. A
// thumbnail whose Thumb::MTime is not the picture's modification time is stale and made anew.
//
// Made with the program's own readers: a JPEG through libjpeg's scaled decoding (an eighth,
// a quarter or a half of its size, the smallest that still covers the thumbnail), any other
// picture through _Read_File (under rastrelReadLock). Any thread may call these.
#pragma once

#include <QImage>

#include <string>

namespace thumbnails {

constexpr int normalSize = 128;
constexpr int largeSize = 256;

// $XDG_CACHE_HOME/thumbnails (when absolute), else ~/.cache/thumbnails; empty without either.
std::string cacheRoot();
// "file://" and the absolute path, percent-encoded as URIs want it.
std::string fileUri(const std::string& absolutePath);
// Where the thumbnail of the picture at `absolutePath` lives for `size` (128 or 256).
std::string thumbnailPath(const std::string& absolutePath, int size);

// The cached thumbnail of the picture at `absolutePath` when it is there and fresh (its
// Thumb::MTime the picture's modification time, its Thumb::URI the picture's); else null.
QImage cached(const std::string& absolutePath, int size);

// The picture at `absolutePath` scaled down (never up) to fit size x size, decoded with the
// readers above; null when it cannot be read.
QImage scaledPicture(const std::string& absolutePath, int size);

// The thumbnail from the cache, or made and stored there (a failure to store is no failure to
// make). Null when the picture cannot be read.
QImage thumbnail(const std::string& absolutePath, int size);

} // namespace thumbnails
