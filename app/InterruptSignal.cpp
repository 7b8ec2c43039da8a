#include "InterruptSignal.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The handler may only write to a pipe; the message loop reads it.
int wakePipe[2] = { -1, -1 };
struct sigaction previousAction
{
};

void onSignal (int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write (wakePipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

InterruptSignal::InterruptSignal (std::function<void()> callback)
    : onInterrupt (std::move (callback))
{
    // One at a time: the handler has one pipe.
    jassert (wakePipe[0] < 0);

    if (pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        jassertfalse;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (wakePipe[0], [this] (int fd)
                                              {
        char buffer[64];

        while (read (fd, buffer, sizeof (buffer)) > 0)
        {
        }

        onInterrupt(); });

    // SA_RESTART: a read or a wait that the signal interrupts on another
    // thread, such as the run's, carries on instead of failing with EINTR.
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, &previousAction);
}

InterruptSignal::~InterruptSignal()
{
    if (wakePipe[0] < 0)
        return;

    sigaction (SIGINT, &previousAction, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (wakePipe[0]);

    for (auto& fd : wakePipe)
    {
        close (fd);
        fd = -1;
    }
}
#else
InterruptSignal::InterruptSignal (std::function<void()> callback)
    : onInterrupt (std::move (callback))
{
}

InterruptSignal::~InterruptSignal() = default;
#endif
