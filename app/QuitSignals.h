#pragma once

#include <functional>
#include <juce_events/juce_events.h>
#include <memory>
#include <thread>

// SIGINT (a terminal's Ctrl-C), SIGTERM (kill, a logout, a fleet agent) and
// SIGHUP (its terminal closed, an ssh session dropped) ask the program to
// quit. Left to themselves they end it at once: SIGTERM by
// default on both platforms, SIGINT through JUCE's own Linux handler, which
// quits past systemRequestedQuit, and by default on macOS. Either would leave
// a run without its end. While one of these lives, both are handed to the
// message thread instead, as a call of the given function, and the
// application decides there. A SIGHUP that whoever started the program
// ignores (nohup) stays ignored.
//
// The handler only writes a byte to a pipe; a small thread of this object
// reads it and posts the call with MessageManager::callAsync. The same code
// serves Linux and macOS, where JUCE's message loop has no descriptor to
// watch.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitSignal);

    // Puts the previous handlers back (or, after ignoreOnceGone, leaves the
    // signals ignored); a call still queued is dropped.
    ~QuitSignals();

    // Once the quit is under way there is nothing left to ask for, but a
    // signal that found its default again would still end the program with
    // its own status: from the destructor on, they are ignored instead.
    void ignoreOnceGone() { ignoreAfterwards = true; }

private:
    std::shared_ptr<const std::function<void()>> onQuitSignal;
    std::thread reader;
    bool installed = false;
    bool ignoreAfterwards = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};
