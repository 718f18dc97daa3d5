#pragma once

#include "read_object.h"

class CReadPNG : public CReadObject {
public:
    explicit CReadPNG(ImageInfo& info);
    ~CReadPNG() override;

    void ReadHeader(ImageInfo& info) override;
    int32_t ReadRows(ImageInfo& info) override;
    void Finish(ImageInfo& info) override;
};
