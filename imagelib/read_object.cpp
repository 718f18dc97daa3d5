#include "read_object.h"

#include "wingdi.h"

CReadObject::CReadObject(ImageInfo&) {}

CReadObject::~CReadObject() = default;

void CReadObject::UpdateProgress(ImageInfo& info) {
    info.readProgress = rowsDone;
    if (info.progressWindow != nullptr) {
        SendMessageA(info.progressWindow, PBM_SETPOS,
                     static_cast<WPARAM>(rowsDone + info.writeProgress), 0);
    }
}

void CReadObject::ReadHeader(ImageInfo&) {}

// No code drives a bare reader; claiming every row keeps a loop over one finite.
int32_t CReadObject::ReadRows(ImageInfo& info) {
    return info.height;
}

void CReadObject::Finish(ImageInfo&) {}
