#pragma once

#include <functional>
#include <juce_events/juce_events.h>

// Linux asks a program to quit with SIGINT. JUCE's own handler quits the
// application at once, past systemRequestedQuit, which would leave a run
// without its end. While one of these lives, SIGINT is handed to the message
// thread instead, as a call of the given function, and the application
// decides there. Elsewhere (macOS: Cmd-Q comes through systemRequestedQuit)
// it does nothing.
class InterruptSignal
{
public:
    explicit InterruptSignal (std::function<void()> onInterrupt);
    ~InterruptSignal();

private:
    std::function<void()> onInterrupt;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterruptSignal)
};
