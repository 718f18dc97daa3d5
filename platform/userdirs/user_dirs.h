// The folders a first start falls back to, where the Windows program took its temporary
// directory and the desktop.
#pragma once

#include <string>

// The system's temporary directory: $TMPDIR, else /tmp.
std::string temporaryDir();

// The user's desktop: what xdg-user-dir says for DESKTOP, else ~/Desktop.
std::string desktopDir();
