// Small valid pictures of a chosen size, built byte by byte: what the header reader and the
// crawl's size test see on the wire.
#pragma once

#include <string>

// A GIF whose logical screen is width x height (one pixel drawn); `shade` varies its bytes.
std::string gifOfSize(int width, int height, int shade = 0);
// A baseline JPEG's first segments (SOI, APP0, DQT, SOF0) for width x height, then `padding`
// bytes of a comment before them when asked, so the SOF comes late.
std::string jpegHeaderOfSize(int width, int height, std::size_t commentBytes = 0);
// A PNG's signature and IHDR for width x height (the header reader needs no more).
std::string pngHeaderOfSize(int width, int height);
