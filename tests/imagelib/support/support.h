// Helpers shared by the image-library tests.
#pragma once
