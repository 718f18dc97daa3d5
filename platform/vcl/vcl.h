// The VCL habits layer in one include.
#pragma once

#include "application.h"
#include "guard.h"
#include "message_dlg.h"
#include "modal.h"
