// Base of the DIB builder and of every writer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_info.h"

class CWriteObject {
public:
    explicit CWriteObject(ImageInfo& info);
    CWriteObject(const CWriteObject&) = delete;
    CWriteObject& operator=(const CWriteObject&) = delete;

    virtual void UpdateProgress(ImageInfo& info);
    virtual void WriteHeader(ImageInfo& info);
    // Writes count rows taken from info.rows, starting at row 0.
    virtual int32_t WriteRows(ImageInfo& info, int32_t count);
    virtual void Finish(ImageInfo& info);
    // Declared after the operations so that each keeps its place in the table of virtual
    // functions, with the destructor last.
    virtual ~CWriteObject();

    int32_t rowsDone = 0;
    bool showProgress = false;
    int32_t quality = 0;
    FILE* file = nullptr; // opened and closed by _Write_File
};
