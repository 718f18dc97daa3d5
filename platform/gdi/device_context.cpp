// The screen's device context is the only one there is; it holds no state, so getting and
// releasing it cost nothing and every window shares it.
#include "wingdi.h"

namespace {
char screenContext;
HDC screenDc() {
    return reinterpret_cast<HDC>(&screenContext);
}
} // namespace

extern "C" {

WINGDI_API HDC GetDC(HWND) {
    return screenDc();
}

WINGDI_API int ReleaseDC(HWND, HDC hdc) {
    return hdc == screenDc() ? 1 : 0;
}

} // extern "C"
