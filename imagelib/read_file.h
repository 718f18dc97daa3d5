// Inside of _Read_File, open to the library's own code and tests (not exported).
//
// Threads: _Read_File may be called from any thread, a worker's too, but one call at a time in
// the whole process (rastrel.h: calls must not overlap), since it writes _LastError and the PNG
// reader's error routine keeps a process-wide pointer; a caller with several threads holds a
// lock of its own around each call and reads _LastError inside it. The drawing layer's objects
// (wingdi) are locked, so the bitmap it returns may be used and deleted on another thread.
// A progress window's procedure runs on the calling thread. GifFrames (gif_frames.h) shares
// nothing with _Read_File, so its objects may run alongside a call.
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
