/* The bitmap, device-context and window calls that the image library and the
 * program use, under their Win32 names and with the Win32 integer widths and
 * struct layouts (the BMP/DIB byte formats), callable from C and C++. */
#ifndef GLEANERY_WINGDI_H
#define GLEANERY_WINGDI_H

#include <stddef.h>
#include <stdint.h>

#if defined(WINGDI_BUILDING)
#define WINGDI_API __attribute__((visibility("default")))
#else
#define WINGDI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HGDIOBJ;

typedef struct HBITMAP__* HBITMAP;
typedef struct HDC__* HDC;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define OBJ_BITMAP 7
#define IMAGE_BITMAP 0
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_CREATEDIBSECTION 0x2000

#define WM_USER 0x0400
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)

#define MAKELONG(lo, hi)                                                                           \
    ((LONG)(((WORD)((uintptr_t)(lo)&0xffff)) | ((DWORD)((WORD)((uintptr_t)(hi)&0xffff))) << 16))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define LOWORD(l) ((WORD)((uintptr_t)(l)&0xffff))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xffff))

#pragma pack(push, 1)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION;

/* Bitmaps. A DIB section is refused (null) when its width or height is 0 or
 * its pixels would exceed WINGDI_MAX_PIXEL_BYTES. */
#define WINGDI_MAX_PIXEL_BYTES (1ull << 30)

WINGDI_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                    HANDLE section, DWORD offset);
WINGDI_API int GetObjectA(HGDIOBJ object, int size, void* out);
WINGDI_API int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits,
                         BITMAPINFO* info, UINT usage);
WINGDI_API BOOL DeleteObject(HGDIOBJ object);
WINGDI_API BOOL GdiFlush(void);
WINGDI_API HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy,
                             UINT flags);

/* Pixel memory for big pictures (our own addition). A block of at least a few MiB gets a
 * mapping of its own on 2 MiB boundaries, offered to the kernel for huge pages, so filling
 * it costs a fraction of the page faults; the block starts on a cache line in the mapping's
 * first page. Smaller blocks, and any block the mapping fails for, come from the heap. Every
 * block starts zero-filled. Null when the memory is not there or bytes is 0. FreePixelBlock
 * takes only what AllocPixelBlock gave (null is ignored). */
WINGDI_API void* AllocPixelBlock(size_t bytes);
WINGDI_API void FreePixelBlock(void* block);

/* Device contexts: the screen's context is the one there is. */
WINGDI_API HDC GetDC(HWND window);
WINGDI_API int ReleaseDC(HWND window, HDC hdc);

/* Windows: a handle with a message procedure that SendMessageA calls at once. */
WINGDI_API HWND CreateMessageWindow(WNDPROC procedure);
WINGDI_API BOOL DestroyWindow(HWND window);
WINGDI_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* How many objects of a kind the process holds: GR_GDIOBJECTS counts live bitmaps,
 * GR_USEROBJECTS live windows. The process handle is not looked at (there is one). */
#define GR_GDIOBJECTS 0
#define GR_USEROBJECTS 1
WINGDI_API DWORD GetGuiResources(HANDLE process, DWORD flags);

/* Debug texts go nowhere until a sink is installed (null removes it). */
typedef void (*DebugStringSink)(const char* text);
WINGDI_API void OutputDebugStringA(LPCSTR text);
WINGDI_API void SetDebugStringSink(DebugStringSink sink);

#ifdef __cplusplus
}
#endif

#endif
