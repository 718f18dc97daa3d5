// Placeholder until the decoder lands: every file of this format fails cleanly.
#include "read_png.h"

#include "rastrel_error.h"

CReadPNG::CReadPNG(ImageInfo& info) : CReadObject(info) {}
CReadPNG::~CReadPNG() = default;
void CReadPNG::ReadHeader(ImageInfo&) { throw RastrelError("Unsupported format"); }
int32_t CReadPNG::ReadRows(ImageInfo& info) { return info.height; }
void CReadPNG::Finish(ImageInfo&) {}
