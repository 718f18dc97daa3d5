// Writes 24-bit rows as a Windows BMP file, bottom row first (a positive height).
#pragma once

#include "write_object.h"

class CWriteBMP : public CWriteObject {
public:
    using CWriteObject::CWriteObject;

    // Every write is checked: a short one fails with "File Write Error".
    void WriteHeader(ImageInfo& info) override;
    int32_t WriteRows(ImageInfo& info, int32_t count) override;
    void Finish(ImageInfo& info) override;
};
