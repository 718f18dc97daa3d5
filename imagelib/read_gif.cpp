// Placeholder until the decoder lands: every file of this format fails cleanly.
#include "read_gif.h"

#include "rastrel_error.h"

CReadGIF::CReadGIF(ImageInfo& info) : CReadObject(info) {}
CReadGIF::~CReadGIF() = default;
void CReadGIF::ReadHeader(ImageInfo&) { throw RastrelError("Unsupported format"); }
int32_t CReadGIF::ReadRows(ImageInfo& info) { return info.height; }
void CReadGIF::Finish(ImageInfo&) {}
