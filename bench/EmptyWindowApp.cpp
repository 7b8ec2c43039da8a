// For comparison only: the framework's bare window of the uninstaller's size,
// with nothing in it.

#include "BareWindowApplication.h"

namespace
{
class EmptyContent : public juce::Component
{
public:
    EmptyContent() { setSize (700, 600); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyContent)
};

struct EmptyWindowApplication : BareWindowApplication<EmptyContent>
{
    EmptyWindowApplication()
        : BareWindowApplication ("EmptyWindow") {}
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApplication)
