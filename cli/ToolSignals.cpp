#include "cli/ToolSignals.h"
#include "uninstall/UninstallRun.h"
#include <atomic>
#include <csignal>

namespace
{
// What the handler touches: a flag, and the run's lock-free stage (cancel()
// is one compare-and-swap).
volatile std::sig_atomic_t firstSignal = 0;
std::atomic<UninstallRun*> watchedRun { nullptr };

static_assert (std::atomic<UninstallRun*>::is_always_lock_free);

void onSignal (int signal)
{
    if (firstSignal == 0)
        firstSignal = signal;

    if (auto* run = watchedRun.load())
        run->cancel();
}
} // namespace

namespace ToolSignals
{
void install()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);

    // A wait or a read that the signal interrupts carries on.
    action.sa_flags = SA_RESTART;

    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&action.sa_mask, signal);

    for (int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction previous
        {
        };

        // A hang-up that the caller chose to ignore (nohup) stays ignored.
        if (signal == SIGHUP && sigaction (signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;

        sigaction (signal, &action, nullptr);
    }
}

void watch (UninstallRun* run)
{
    watchedRun.store (run);

    if (run != nullptr && firstSignal != 0)
        run->cancel();
}

int received() { return firstSignal; }

const char* nameOf (int signal)
{
    switch (signal)
    {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
} // namespace ToolSignals
