#pragma once

#include "read_object.h"

class CReadJPEG : public CReadObject {
public:
    explicit CReadJPEG(ImageInfo& info);
    ~CReadJPEG() override;

    void ReadHeader(ImageInfo& info) override;
    int32_t ReadRows(ImageInfo& info) override;
    void Finish(ImageInfo& info) override;
};
