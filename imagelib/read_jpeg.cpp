// Placeholder until the decoder lands: every file of this format fails cleanly.
#include "read_jpeg.h"

#include "rastrel_error.h"

CReadJPEG::CReadJPEG(ImageInfo& info) : CReadObject(info) {}
CReadJPEG::~CReadJPEG() = default;
void CReadJPEG::ReadHeader(ImageInfo&) { throw RastrelError("Unsupported format"); }
int32_t CReadJPEG::ReadRows(ImageInfo& info) { return info.height; }
void CReadJPEG::Finish(ImageInfo&) {}
