// How libpng's errors become RastrelErrors and its warnings reach _LastError, shared by the
// PNG reader and writer.
//
// libpng's error routine must not return. Throwing a C++ exception from it would unwind
// through libpng's C frames, which are built without exception support, so the routine only
// records the message and longjmps (libpng's own png_longjmp) back to the guard (pngCall)
// around the library call. Those frames hold no C++ objects, so nothing is skipped. The owner
// of the libpng structures then destroys them and throws the RastrelError from ordinary C++
// code. The record lives in the reader or writer and reaches the routine as libpng's error
// pointer, so no process-wide state is needed to find it.
#pragma once

#include <png.h>

struct PngErrorRecord {
    char message[200] = {}; // the message of the error that ended the last call
};

// libpng's error routine: records the text in the PngErrorRecord given as the error pointer
// and jumps back to pngCall.
[[noreturn]] void pngErrorRoutine(png_structp png, png_const_charp text);

// libpng's warning routine: the text goes into _LastError and libpng carries on.
void pngWarningRoutine(png_structp png, png_const_charp text);

// Ends the running library call with our own text, as an error of libpng's would.
[[noreturn]] void pngFailWith(png_structp png, const char* text);

// Runs call (which calls into libpng); true when it returned, false when libpng raised an
// error, whose text is then in the PngErrorRecord. call must not create C++ objects that need
// destroying, since a jump back skips its frame.
template <class Call> bool pngCall(png_structp png, Call&& call) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    call();
    return true;
}
