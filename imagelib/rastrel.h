/* librastrel: reads GIF, JPEG, PNG and BMP files into bitmaps and writes
 * bitmaps out as BMP, GIF, JPEG or PNG. Calls must not overlap. */
#ifndef RASTREL_H
#define RASTREL_H

#include "wingdi.h"

#if defined(RASTREL_BUILDING)
#define RASTREL_API __attribute__((visibility("default")))
#else
#define RASTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The text of the most recent failure (or libpng warning); starts empty and
 * is never cleared by a call that succeeds. */
RASTREL_API extern char _LastError[200];

/* Reads the file at path into a bitmap the caller owns (DeleteObject), or
 * returns null with the reason in _LastError. progressWindow may be null. */
RASTREL_API HBITMAP _Read_File(const char* path, HWND progressWindow);

/* Writes bitmap (which the caller keeps) to fileName as BMP, GIF, JPEG or PNG,
 * chosen by the name's last three letters, letter case ignored; quality is the
 * JPEG quality. Returns 1, or 0 with the reason in _LastError; a failure after
 * the file was created leaves what had been written. progressWindow may be null. */
RASTREL_API int32_t _Write_File(const char* fileName, int32_t quality, HBITMAP bitmap,
                                HWND progressWindow);

/* The address of _LastError; the library owns the text. */
RASTREL_API const char* _RastrelGetLastError(void);

#ifdef __cplusplus
}
#endif

#endif
