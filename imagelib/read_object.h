// Base of every reader: the protocol by which _Read_File drives a reader.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_info.h"

class CReadObject {
public:
    explicit CReadObject(ImageInfo& info);
    CReadObject(const CReadObject&) = delete;
    CReadObject& operator=(const CReadObject&) = delete;

    virtual void UpdateProgress(ImageInfo& info);
    virtual void ReadHeader(ImageInfo& info);
    // Decodes rows into info.rows from the first not yet delivered; returns the rows complete.
    virtual int32_t ReadRows(ImageInfo& info);
    virtual void Finish(ImageInfo& info);
    // Declared after the operations so that each keeps its place in the table of virtual
    // functions, with the destructor last.
    virtual ~CReadObject();

    int32_t rowsDone = 0;
    bool showProgress = false;
    FILE* file = nullptr; // never closed by the reader
};
