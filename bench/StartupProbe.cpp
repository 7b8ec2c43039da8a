// Starts one GUI program, waits until its first top-level window is mapped
// and has drawn its first frame and the program is idle, closes it as a
// window manager would (WM_DELETE_WINDOW) and waits for the program to quit.
// Prints three numbers: microseconds from the fork to the window's MapNotify,
// microseconds from the fork to its first damage (the first pixels the
// program draws into it), and the program's peak resident set in KiB
// (getrusage of the child, from wait4), which so includes the first frame.
//
// JUCE on X11 can map a window already when setUsingNativeTitleBar re-creates
// it (its toFront shows it; JUCE 7 did so at 128 x 128), before its content
// exists: the map marks the framework's start, the first frame the program's.
//
//   StartupProbe WIDTHxHEIGHT PROGRAM [ARGS...]
//
// The first frame is the first drawing into the window once it is
// WIDTH x HEIGHT, its content's size.
//
// Exit status 0 when the window appeared and the program quit by itself with
// status 0; otherwise a message on stderr and status 1.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int showTimeoutMs = 30000;
constexpr int sampleMs = 20;
constexpr int resendMs = 100;
constexpr int quitTimeoutMs = 10000;

long long nowMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (long long) t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

int fail (const char* message)
{
    std::fprintf (stderr, "StartupProbe: %s\n", message);
    return 1;
}

int failAndKill (pid_t child, const char* message)
{
    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    return fail (message);
}

// Errors about windows that vanished between an event and our request
// for them are expected; nothing else is asked of the server that could fail.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// The main thread's time on the CPU so far, in nanoseconds, and whether it
// is asleep; false when the process is gone.
bool readMainThread (pid_t pid, unsigned long long& runtime, bool& sleeping)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/schedstat", (int) pid);
    FILE* schedstat = std::fopen (path, "r");
    if (schedstat == nullptr)
        return false;
    const bool haveRuntime = std::fscanf (schedstat, "%llu", &runtime) == 1;
    std::fclose (schedstat);

    std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) pid);
    FILE* stat = std::fopen (path, "r");
    if (stat == nullptr)
        return false;
    char line[512] = {};
    const bool haveStat = std::fgets (line, sizeof (line), stat) != nullptr;
    std::fclose (stat);

    // The state follows the parenthesised command name, which may hold spaces.
    const char* close = std::strrchr (line, ')');
    if (! haveRuntime || ! haveStat || close == nullptr || close[1] == 0)
        return false;
    sleeping = close[2] == 'S';
    return true;
}

// Waits until the program's message thread is idle: asleep at two samples
// in a row, having spent less than a twentieth of the time between them on
// the CPU. Its first frame is then complete, and a close request is read at
// once. (JUCE's repaint timer wakes it at every vertical blank, so it never
// sleeps through.)
bool waitUntilIdle (pid_t pid, int timeoutMs)
{
    const long long deadline = nowMicroseconds() + timeoutMs * 1000LL;
    unsigned long long lastRuntime = 0;
    int quietSamples = 0;

    while (quietSamples < 2)
    {
        usleep (sampleMs * 1000);

        unsigned long long runtime = 0;
        bool sleeping = false;
        if (! readMainThread (pid, runtime, sleeping) || nowMicroseconds() > deadline)
            return false;

        const bool quiet = sleeping && lastRuntime != 0 && runtime - lastRuntime < sampleMs * 1000000ULL / 20;
        quietSamples = quiet ? quietSamples + 1 : 0;
        lastRuntime = runtime;
    }

    return true;
}

bool waitForChild (pid_t child, int timeoutMs, int& status, rusage& usage)
{
    const long long deadline = nowMicroseconds() + timeoutMs * 1000LL;

    for (;;)
    {
        const pid_t r = wait4 (child, &status, WNOHANG, &usage);
        if (r == child)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (nowMicroseconds() > deadline)
            return false;
        usleep (1000);
    }
}
} // namespace

int main (int argc, char** argv)
{
    int frameWidth = 0, frameHeight = 0;
    if (argc < 3 || std::sscanf (argv[1], "%dx%d", &frameWidth, &frameHeight) != 2)
        return fail ("usage: StartupProbe WIDTHxHEIGHT PROGRAM [ARGS...]");

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fail ("cannot open the X display (is DISPLAY set?)");

    XSetErrorHandler (ignoreXErrors);
    fcntl (ConnectionNumber (display), F_SETFD, FD_CLOEXEC);

    int damageEventBase = 0, damageErrorBase = 0;
    if (! XDamageQueryExtension (display, &damageEventBase, &damageErrorBase))
        return fail ("the X server has no DAMAGE extension");

    // JUCE only looks these atoms up (it does not create them), so they must
    // exist before the program starts, or it ignores the close request. Our
    // connection stays open for the program's lifetime, so the server keeps them.
    const Atom wmProtocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom wmDeleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    const Window root = DefaultRootWindow (display);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);

    const long long start = nowMicroseconds();
    const pid_t child = fork();

    if (child < 0)
        return fail ("fork failed");

    if (child == 0)
    {
        execv (argv[2], argv + 2);
        std::fprintf (stderr, "StartupProbe: cannot start %s: %s\n", argv[2], std::strerror (errno));
        _exit (127);
    }

    // Top-level windows created since the start; the program's is the first
    // of them that is mapped and then drawn into at its content's size
    // (JUCE 8 also maps a 1 x 1 window of its own before the program's).
    // Each is also watched itself, so that its map is seen under a window
    // manager too, which reparents it before mapping, and its drawing is
    // tracked through a damage object.
    std::map<Window, Damage> candidates;
    std::map<Window, long long> mapTimes;
    Window mapped = 0;
    long long mappedAt = 0;
    bool drawn = false;
    long long drawnAt = 0;

    while (! drawn)
    {
        while (! drawn && XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == CreateNotify && event.xcreatewindow.parent == root
                && ! event.xcreatewindow.override_redirect)
            {
                const Window w = event.xcreatewindow.window;
                XSelectInput (display, w, StructureNotifyMask);
                candidates[w] = XDamageCreate (display, w, XDamageReportNonEmpty);

                // It may have been mapped before we asked to hear about it.
                XWindowAttributes attributes;
                if (XGetWindowAttributes (display, w, &attributes) && attributes.map_state != IsUnmapped)
                    mapTimes.emplace (w, nowMicroseconds());
            }
            else if (event.type == MapNotify && candidates.count (event.xmap.window) > 0)
            {
                mapTimes.emplace (event.xmap.window, nowMicroseconds());
            }
            else if (event.type == damageEventBase + XDamageNotify
                     && mapTimes.count (reinterpret_cast<XDamageNotifyEvent&> (event).drawable) > 0)
            {
                // Whatever lands in a window before it has the content's
                // size (JUCE's initial 128 x 128 can be cleared when it is
                // shown) is not the program's frame.
                const auto& damage = reinterpret_cast<XDamageNotifyEvent&> (event);
                if (damage.geometry.width != frameWidth || damage.geometry.height != frameHeight)
                {
                    XDamageSubtract (display, candidates[damage.drawable], None, None);
                    continue;
                }

                mapped = damage.drawable;
                mappedAt = mapTimes[mapped];
                drawn = true;
                drawnAt = nowMicroseconds();
            }
        }

        if (drawn)
            break;

        int status = 0;
        rusage usage {};
        if (wait4 (child, &status, WNOHANG, &usage) == child)
            return fail ("the program ended before its window was mapped and drawn");

        if (nowMicroseconds() - start > showTimeoutMs * 1000LL)
            return failAndKill (child, mapTimes.empty() ? "no window was mapped within 30 s" : "the window was not drawn within 30 s");

        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        poll (&fd, 1, 5);
    }

    // The first damage comes with the frame's first image; the rest of the
    // frame, and the memory it takes, follows. A close request that arrives
    // while the framework is busy can go unread until some later event wakes
    // its loop, so it waits for the program to be idle, and is repeated, as a
    // person would click again, until the program quits.
    if (! waitUntilIdle (child, quitTimeoutMs))
        return failAndKill (child, "the program did not become idle within 10 s of its first frame");

    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = mapped;
    close.xclient.message_type = wmProtocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long) wmDeleteWindow;
    close.xclient.data.l[1] = CurrentTime;

    int status = 0;
    rusage usage {};
    bool quit = false;
    for (int elapsed = 0; ! quit && elapsed < quitTimeoutMs; elapsed += resendMs)
    {
        XSendEvent (display, mapped, False, NoEventMask, &close);
        XFlush (display);
        quit = waitForChild (child, resendMs, status, usage);
    }

    if (! quit)
        return failAndKill (child, "the program did not quit within 10 s of WM_DELETE_WINDOW");

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return fail ("the program did not exit cleanly with status 0");

    std::printf ("%lld %lld %ld\n", mappedAt - start, drawnAt - start, usage.ru_maxrss);
    XCloseDisplay (display);
    return 0;
}
