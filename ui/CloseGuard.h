#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// Whether a press on "close" counts: only one that began at least the
// double-click time after "close" appeared, so that neither the second half
// of the double-click that started the run nor a click or key pressed while
// the run went on closes the report unread.
//
// A click begins with its mouse down; a key with its first key down. Repeats
// of a held key never count, and a key that went down before "close"
// appeared counts for nothing until it has been let go. Times are
// millisecond counter values, which wrap.
class CloseGuard
{
public:
    explicit CloseGuard (int doubleClickMs);

    // "close" appeared at this moment; keys down now were pressed before it.
    void closeAppeared (juce::uint32 at, const std::vector<int>& keysDown = {});

    void mouseDown (juce::uint32 at);
    void mouseUp (juce::uint32 at);

    // Whether a click on the button counts: one from the mouse by the time of
    // its press, any other (from the program, say) by now.
    bool clickCounts (juce::uint32 now) const;

    // Whether each key event counts as a press of the button.
    bool keyDown (int keyCode, juce::uint32 at);
    bool keyRepeat (int keyCode, juce::uint32 at);
    void keyUp (int keyCode);

    // True from a key down until its key up.
    bool isKeyHeld (int keyCode) const;

private:
    bool begunInTime (juce::uint32 at) const;

    const juce::uint32 doubleClickMs;
    bool closeShown = false;
    juce::uint32 armedAt = 0;

    bool mousePressPending = false;
    juce::uint32 mouseDownAt = 0;

    // Keys seen down and not yet up.
    std::vector<int> heldKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloseGuard)
};
