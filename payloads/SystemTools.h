#pragma once

#include <juce_core/juce_core.h>

// The system tools the run starts outside the privileged script. On macOS
// they are named by their absolute paths, set when the program is built, so
// that no folder earlier on PATH can stand in for them and be handed the
// script and the administrator prompt. On Linux the build names them bare,
// so that the stand-ins first on PATH are found.
namespace Tools
{
#ifndef UNINSTALLER_OSASCRIPT
#error "UNINSTALLER_OSASCRIPT must name the osascript the program starts"
#endif
#ifndef UNINSTALLER_PKGUTIL
#error "UNINSTALLER_PKGUTIL must name the pkgutil the program starts"
#endif

inline const char* const osascript = UNINSTALLER_OSASCRIPT;
inline const char* const pkgutil = UNINSTALLER_PKGUTIL;
} // namespace Tools
