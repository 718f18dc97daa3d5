// Inside of _Read_File, open to the library's own code and tests (not exported).
#pragma once

#include <functional>
#include <memory>

#include "read_object.h"
#include "wingdi.h"

// What the first four bytes of a file say it is.
enum class FileKind { Gif, Jpeg, Png, Bmp, Unknown };
FileKind fileKindOf(const unsigned char signature[4]);

// The reader for a decoded format (Gif, Jpeg or Png), built over the record.
std::unique_ptr<CReadObject> makeReader(FileKind kind, ImageInfo& info);

// Makes the reader for an opened file in place of the signature table.
using ReaderFactory = std::function<std::unique_ptr<CReadObject>(ImageInfo& info)>;

// _Read_File with the reader chosen by factory; a null factory uses the signature table.
HBITMAP readFileWith(const char* path, HWND progressWindow, const ReaderFactory& factory);
