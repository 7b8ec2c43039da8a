#include "DetectableKeyRepeat.h"

#if defined(__linux__)
// The framework's own X11 declarations (its window system and its lock),
// and then XKB's, which the framework does not declare.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/XKBlib.h>

void useDetectableKeyRepeat()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    Bool supported = False;
    XkbSetDetectableAutoRepeat (display, True, &supported);
}
#else
void useDetectableKeyRepeat() {}
#endif
