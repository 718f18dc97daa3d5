/* A plain C caller of the two installed libraries: reads BMP files of every depth through
 * _Read_File, takes the pixels back through GetDIBits, and checks the failure texts. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "rastrel.h"
#include "wingdi.h"

/* Five pixels leave padding at every depth but 32: 15 bytes of colour in a 16-byte row at 24 bpp,
   5 in 8 at 8 bpp. */
#define WIDTH 5
#define HEIGHT 3

static int failures = 0;
/* Filled in once by main before a path is built from it. At most 255 characters, so the 300-byte
   path buffers have room for the file names added to it. */
static char dir[256];

/* Counts a failure and carries on, so a caller that can't continue must return by itself. The
   condition is evaluated once and may be a call whose effect is needed, such as GetDIBits or
   DeleteObject; the message arguments are evaluated only on failure. */
#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: ", __FILE__, __LINE__);                                        \
            fprintf(stderr, __VA_ARGS__);                                                          \
            fputc('\n', stderr);                                                                   \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* Black and white for 1 bpp, otherwise one of eight colours per pixel, so that every
 * depth can hold the picture exactly. */
static void colourAt(int bitCount, int x, int y, unsigned char bgr[3]) {
    if (bitCount == 1) {
        const unsigned char level = (x * 3 + y * 5) % 7 < 3 ? 255 : 0;
        bgr[0] = bgr[1] = bgr[2] = level;
        return;
    }
    /* k stays in 0..7, so each channel fits a byte: k = 7 gives 210, 115, 80. writeBmp repeats
       this formula for its palette and its indices, and the three must change together. */
    const int k = (x + 2 * y) % 8;
    bgr[0] = (unsigned char)(k * 30);
    bgr[1] = (unsigned char)(255 - k * 20);
    bgr[2] = (unsigned char)(k * 11 + 3);
}

/* Low byte first, as BMP stores its numbers, whatever the byte order or alignment of the host. */
static void put16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
static void put32(unsigned char* p, unsigned long v) {
    put16(p, (unsigned)(v & 0xffff));
    put16(p + 2, (unsigned)(v >> 16));
}

/* A file that can't be written ends the program with status 2, apart from the 1 that main returns
   for failed checks. */
static void writeFile(const char* path, const void* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    if (f == NULL || (size > 0 && fwrite(bytes, 1, size, f) != size)) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(2);
    }
    fclose(f);
}

/* A bottom-up BI_RGB file; up to 8 bpp, colour i of the table is colourAt's k = i. */
static void writeBmp(const char* path, int bitCount) {
    /* Room for the largest table and for rows of up to 80 bytes; the longest row here is 20 bytes,
       at 32 bpp. */
    unsigned char file[14 + 40 + 256 * 4 + 4 * 20 * HEIGHT];
    /* Rows are rounded up to whole 32-bit words: at 24 bpp, (120 + 31) / 32 = 4 words, 16 bytes. */
    const unsigned stride = (unsigned)((WIDTH * bitCount + 31) / 32 * 4);
    const unsigned colours = bitCount <= 8 ? (bitCount == 1 ? 2u : 8u) : 0u;
    const unsigned offset = 14 + 40 + colours * 4;
    const unsigned size = offset + stride * HEIGHT;
    /* The zeros matter later: they make the compression field BI_RGB, fill the row padding, and
       give the packed indices clear bits to be OR-ed into. */
    memset(file, 0, sizeof file);
    file[0] = 'B';
    file[1] = 'M';
    put32(file + 2, size);
    put32(file + 10, offset);
    put32(file + 14, 40);
    put32(file + 18, WIDTH);
    /* A positive height marks the rows as bottom-up. */
    put32(file + 22, HEIGHT);
    put16(file + 26, 1);
    put16(file + 28, (unsigned)bitCount);
    /* At 4 and 8 bpp the table has 8 entries, fewer than the depth allows, so this count has to be
       stated; the pixels then start at 54 + 32 = 86. */
    put32(file + 46, colours);
    for (unsigned i = 0; i < colours; ++i) {
        unsigned char* entry = file + 54 + i * 4;
        if (bitCount == 1) {
            entry[0] = entry[1] = entry[2] = i ? 255 : 0;
        } else {
            entry[0] = (unsigned char)(i * 30);
            entry[1] = (unsigned char)(255 - i * 20);
            entry[2] = (unsigned char)(i * 11 + 3);
        }
    }
    for (int y = 0; y < HEIGHT; ++y) {
        unsigned char* row = file + offset + (unsigned)(HEIGHT - 1 - y) * stride;
        for (int x = 0; x < WIDTH; ++x) {
            unsigned char bgr[3];
            colourAt(bitCount, x, y, bgr);
            if (bitCount <= 8) {
                const unsigned index =
                    bitCount == 1 ? (bgr[0] ? 1u : 0u) : (unsigned)((x + 2 * y) % 8);
                const int bit = x * bitCount;
                /* The leftmost pixel takes the highest bits. At 4 bpp, x = 0 shifts by 4 and x = 1
                   by 0; at 1 bpp, x = 4 shifts by 3. */
                row[bit / 8] |= (unsigned char)(index << (8 - bitCount - bit % 8));
            } else {
                const int n = bitCount / 8;
                memcpy(row + x * n, bgr, 3);
                if (n == 4) {
                    row[x * n + 3] = 255;
                }
            }
        }
    }
    writeFile(path, file, size);
}

static void readsBmp(int bitCount) {
    char path[300];
    snprintf(path, sizeof path, "%s/picture%d.bmp", dir, bitCount);
    writeBmp(path, bitCount);

    HBITMAP bitmap = _Read_File(path, NULL);
    CHECK(bitmap != NULL, "%d bpp: no bitmap (%s)", bitCount, _RastrelGetLastError());
    if (bitmap == NULL) {
        return;
    }
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    HDC dc = GetDC(NULL);
    /* With no buffer and a zero bit count, GetDIBits only fills in the header from the bitmap. */
    CHECK(GetDIBits(dc, bitmap, 0, 0, NULL, &info, DIB_RGB_COLORS) != 0, "format query");
    CHECK(info.bmiHeader.biWidth == WIDTH && info.bmiHeader.biHeight == HEIGHT,
          "%d bpp: size %dx%d", bitCount, (int)info.bmiHeader.biWidth,
          (int)info.bmiHeader.biHeight);

    /* Bottom-up 24-bit rows, padded to 16 bytes. */
    unsigned char rows[16 * HEIGHT];
    /* A non-zero fill, so that the zero padding checked below must have been written by GetDIBits. */
    memset(rows, 0xAA, sizeof rows);
    /* The query left the bitmap's own format in the header; ask for 24-bit rows instead, which
       need no colour table. */
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biHeight = HEIGHT;
    CHECK(GetDIBits(dc, bitmap, 0, HEIGHT, rows, &info, DIB_RGB_COLORS) == HEIGHT, "lines");
    ReleaseDC(NULL, dc);
    for (int y = 0; y < HEIGHT; ++y) {
        /* Picture row 0 is the last in the buffer, at byte 32. */
        const unsigned char* row = rows + (HEIGHT - 1 - y) * 16;
        for (int x = 0; x < WIDTH; ++x) {
            unsigned char want[3];
            colourAt(bitCount, x, y, want);
            CHECK(memcmp(row + x * 3, want, 3) == 0, "%d bpp: pixel %d,%d is %u %u %u", bitCount, x,
                  y, row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
        }
        CHECK(row[15] == 0, "%d bpp: padding of row %d", bitCount, y);
    }
    CHECK(DeleteObject(bitmap), "DeleteObject");
}

static void failsWith(const char* name, const char* path, const char* text) {
    /* A known text beforehand shows whether the call replaced it; passing "before" as the expected
       text checks that it did not. */
    strcpy(_LastError, "before");
    CHECK(_Read_File(path, NULL) == NULL, "%s: a bitmap", name);
    CHECK(strcmp(_RastrelGetLastError(), text) == 0, "%s: \"%s\"", name, _LastError);
}

int main(void) {
    const char* tmp = getenv("TMPDIR");
    /* An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so dir then
       holds the real name. */
    snprintf(dir, sizeof dir, "%s/rastrel-c-XXXXXX", tmp != NULL && *tmp ? tmp : "/tmp");
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        return 2;
    }
    /* Has to come before the first read, since a failing one may set the text. */
    CHECK(strcmp(_RastrelGetLastError(), "") == 0, "starts empty: \"%s\"", _LastError);
    CHECK(_RastrelGetLastError() == _LastError, "accessor points at the text");

    const int depths[] = {1, 4, 8, 24, 32};
    for (size_t i = 0; i < sizeof depths / sizeof depths[0]; ++i) {
        readsBmp(depths[i]);
    }

    char text[300], empty[300], missing[300], lower[300];
    snprintf(text, sizeof text, "%s/notes.txt", dir);
    snprintf(empty, sizeof empty, "%s/empty.gif", dir);
    snprintf(missing, sizeof missing, "%s/missing.jpg", dir);
    snprintf(lower, sizeof lower, "%s/fake.bmp", dir);
    /* The sizes leave out the terminating zero of each string. */
    writeFile(text, "just some words\n", 16);
    writeFile(empty, "", 0);
    writeFile(lower, "bm and then nothing of a bitmap", 31);

    failsWith("text file", text, "Unknown File Type");
    failsWith("empty file", empty, "Unknown File Type");
    failsWith("missing file", missing, "Unable to Open Input File");
    /* The loader's refusal leaves the previous text in place. */
    failsWith("bm file", lower, "before");

    unlink(text);
    unlink(empty);
    unlink(lower);
    /* rmdir removes only an empty directory, so each picture goes first; the missing file was
       never created. */
    for (size_t i = 0; i < sizeof depths / sizeof depths[0]; ++i) {
        char path[300];
        snprintf(path, sizeof path, "%s/picture%d.bmp", dir, depths[i]);
        unlink(path);
    }
    rmdir(dir);
    if (failures != 0) {
        fprintf(stderr, "%d failures\n", failures);
        return 1;
    }
    puts("all checks passed");
    return 0;
}
