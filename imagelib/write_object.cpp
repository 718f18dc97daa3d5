/*
 * Supplies do-nothing defaults for the write steps, so a derived class overrides just those it
 * needs.
 */
#include "write_object.h"

#include "wingdi.h"

CWriteObject::CWriteObject(ImageInfo&) {}

CWriteObject::~CWriteObject() = default;

void CWriteObject::UpdateProgress(ImageInfo& info) {
    info.writeProgress = rowsDone;
    if (info.progressWindow != nullptr) {
        // The position sent adds info.readProgress to rowsDone, so one bar covers both counts.
        SendMessageA(info.progressWindow, PBM_SETPOS,
                     static_cast<WPARAM>(rowsDone + info.readProgress), 0);
    }
}

void CWriteObject::WriteHeader(ImageInfo&) {}

int32_t CWriteObject::WriteRows(ImageInfo&, int32_t) {
    return 0;
}

void CWriteObject::Finish(ImageInfo&) {}
