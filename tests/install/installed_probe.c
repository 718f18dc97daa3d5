/* Built against the installed headers and libraries only. */
#include <string.h>

#include "rastrel.h"

int main(void) {
    if (_Read_File("/nonexistent/picture.gif", NULL) != NULL) {
        return 1;
    }
    return strcmp(_RastrelGetLastError(), "Unable to Open Input File") == 0 ? 0 : 1;
}
