// Starts one GUI program, waits until its first top-level window is mapped,
// closes it as a window manager would (WM_DELETE_WINDOW, 100 ms later) and
// waits for the program to quit. Prints two numbers: microseconds from the fork to the
// MapNotify, and the program's peak resident set in KiB (getrusage of the
// child, from wait4).
//
//   StartupProbe PROGRAM [ARGS...]
//
// Exit status 0 when the window appeared and the program quit by itself with
// status 0; otherwise a message on stderr and status 1.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int mapTimeoutMs = 30000;
constexpr int settleMs = 100;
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

// Errors about windows that vanished between an event and our request
// for them are expected; nothing else is asked of the server that could fail.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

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
    if (argc < 2)
        return fail ("usage: StartupProbe PROGRAM [ARGS...]");

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fail ("cannot open the X display (is DISPLAY set?)");

    XSetErrorHandler (ignoreXErrors);
    fcntl (ConnectionNumber (display), F_SETFD, FD_CLOEXEC);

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
        execv (argv[1], argv + 1);
        std::fprintf (stderr, "StartupProbe: cannot start %s: %s\n", argv[1], std::strerror (errno));
        _exit (127);
    }

    // Top-level windows created since the start; the program's is the first
    // of them that is mapped. Each is also watched itself, so that its map is
    // seen under a window manager too, which reparents it before mapping.
    std::set<Window> candidates;
    Window mapped = 0;
    long long mappedAt = 0;

    while (mapped == 0)
    {
        while (mapped == 0 && XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == CreateNotify && event.xcreatewindow.parent == root
                && ! event.xcreatewindow.override_redirect)
            {
                const Window w = event.xcreatewindow.window;
                candidates.insert (w);
                XSelectInput (display, w, StructureNotifyMask);

                // It may have been mapped before we asked to hear about it.
                XWindowAttributes attributes;
                if (XGetWindowAttributes (display, w, &attributes) && attributes.map_state != IsUnmapped)
                {
                    mapped = w;
                    mappedAt = nowMicroseconds();
                }
            }
            else if (event.type == MapNotify && candidates.count (event.xmap.window) > 0)
            {
                mapped = event.xmap.window;
                mappedAt = nowMicroseconds();
            }
        }

        if (mapped != 0)
            break;

        int status = 0;
        rusage usage {};
        if (wait4 (child, &status, WNOHANG, &usage) == child)
            return fail ("the program ended before it mapped a window");

        if (nowMicroseconds() - start > mapTimeoutMs * 1000LL)
        {
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
            return fail ("no window was mapped within 30 s");
        }

        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        poll (&fd, 1, 5);
    }

    // Close it as a window manager would, once the program has had time to
    // draw its first frame, so that the peak memory includes it. A request
    // that arrives while the framework is still starting up can go unread
    // until some later event wakes its loop, so it is repeated, as a person
    // would click again, until the program quits.
    usleep (settleMs * 1000);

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
    {
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
        return fail ("the program did not quit within 10 s of WM_DELETE_WINDOW");
    }

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return fail ("the program did not exit cleanly with status 0");

    std::printf ("%lld %ld\n", mappedAt - start, usage.ru_maxrss);
    XCloseDisplay (display);
    return 0;
}
