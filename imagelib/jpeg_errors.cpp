/*
 * Turns libjpeg's fatal errors, and failures raised through jpegFailWith, into a stored message
 * and a longjmp to the setjmp in jpegCall.
 */
#include "jpeg_errors.h"

#include <cstring>

#include "last_error.h"

jpeg_error_mgr* initJpegErrors(JpegErrorManager& manager) {
    std::memset(&manager, 0, sizeof manager);
    jpeg_error_mgr* errors = jpeg_std_error(&manager.pub);
    errors->error_exit = jpegErrorRoutine;
    return errors;
}

void jpegErrorRoutine(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // The message is formatted now, while libjpeg's state that it may name still exists.
    (*cinfo->err->format_message)(cinfo, manager->message);
    // The 1 makes setjmp return nonzero, so jpegCall returns false; its frame must still be active
    // here.
    std::longjmp(manager->jump, 1);
}

void jpegSilentMessage(j_common_ptr) {}

void jpegFailWith(j_common_ptr cinfo, const char* text) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    copyCappedText(manager->message, sizeof manager->message, text);
    std::longjmp(manager->jump, 1);
}
