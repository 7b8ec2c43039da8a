#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for tests of components: the message loop, and a window that
// records close requests.
namespace testsupport
{

// Runs the message loop until the condition holds; false if it still does
// not after the given time (a minute by default).
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

// Records a close request instead of quitting the test process.
struct RecordingWindow : juce::DocumentWindow
{
    RecordingWindow()
        : DocumentWindow ("test", juce::Colours::black, allButtons, false) {}
    void closeButtonPressed() override { ++closeRequests; }
    int closeRequests = 0;
};
} // namespace testsupport
