#include "DetectableKeyRepeat.h"

#if defined(__linux__)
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
