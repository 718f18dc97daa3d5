// The folders a first start falls back to: a picture folder of Gleanery's own (never the shared
// temporary folder, which other programs' pictures share) and the user's desktop.
#pragma once

#include <string>

// Gleanery's own picture folder: what xdg-user-dir says for PICTURES, else ~/Pictures, with
// "Gleanery" inside it. Not created here: the Go button asks first, as for any missing folder.
std::string picturesDir();

// The user's desktop: what xdg-user-dir says for DESKTOP, else ~/Desktop.
std::string desktopDir();
