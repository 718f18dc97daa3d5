// Helpers shared by the image-library tests.
#pragma once

#include "bitmap_pixels.h"
#include "bmp_file.h"
#include "progress_recorder.h"
