#pragma once

#include "read_object.h"

class CReadGIF : public CReadObject {
public:
    explicit CReadGIF(ImageInfo& info);
    ~CReadGIF() override;

    void ReadHeader(ImageInfo& info) override;
    int32_t ReadRows(ImageInfo& info) override;
    void Finish(ImageInfo& info) override;
};
