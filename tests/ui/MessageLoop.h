#pragma once

#include <functional>
#include <juce_events/juce_events.h>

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
