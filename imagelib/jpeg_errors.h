// How libjpeg's errors become RastrelErrors, shared by the JPEG reader and writer.
//
// libjpeg reports an error by calling error_exit, which must not return. Throwing a C++
// exception from there would unwind through libjpeg's C frames, which are built without
// exception support and whose cleanup would be skipped, so error_exit only records the
// formatted message and longjmps back to the guard (jpegCall) around the library call. Those
// frames hold no C++ objects, so nothing is skipped. The owner of the libjpeg object then
// releases libjpeg's state and the error manager, and throws the RastrelError from ordinary
// C++ code.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorManager {
    jpeg_error_mgr pub; // first, so the pointer libjpeg holds is also a pointer to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX]; // the message of the error that ended the last call
};

// The standard error manager with error_exit replaced by the routine below; libjpeg's
// warnings and trace messages keep the standard handling.
jpeg_error_mgr* initJpegErrors(JpegErrorManager& manager);

// libjpeg's error_exit: formats the message into the manager and jumps back to jpegCall.
void jpegErrorRoutine(j_common_ptr cinfo);

// An output_message that drops what libjpeg would print (the writer's warnings).
void jpegSilentMessage(j_common_ptr cinfo);

// Ends the running library call with our own text, as an error of libjpeg's would.
[[noreturn]] void jpegFailWith(j_common_ptr cinfo, const char* text);

// Runs call (which calls into libjpeg); true when it returned, false when libjpeg raised an
// error, whose text is then in manager.message. call must not create C++ objects that need
// destroying, since a jump back skips its frame.
template <class Call> bool jpegCall(JpegErrorManager& manager, Call&& call) {
    if (setjmp(manager.jump) != 0) {
        return false;
    }
    call();
    return true;
}
