// xtool: what the end-to-end tests need from the X server that xdotool,
// xwininfo and xprop do not give cleanly, and the two things a window manager
// would do for the application (intern its atoms, send it WM_DELETE_WINDOW).
//
//   xtool intern                      intern the atoms a window manager would have
//   xtool windows PID                 top-level windows of a process, one a line
//   xtool info WINDOW                 key=value lines: geometry, names, hints
//   xtool close WINDOW                ask the window to close, as a window manager would
//   xtool watch SECONDS -- CMD...     run CMD, report its exit and the windows it mapped
//   xtool clear-clipboard             leave the CLIPBOARD selection without an owner
//   xtool autorepeat on|off           turn the X server's key autorepeat on or off,
//                                     and check that it is so
//   xtool cover WINDOW X Y W H MS     lay a plain magenta window over a rectangle of
//                                     WINDOW's client area for MS milliseconds, then
//                                     take it away, so that the area is uncovered
//
// Exit status: 0 on success, 1 on a failed check or X error, 2 on bad usage.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
Display* display = nullptr;

[[noreturn]] void fail (const std::string& message)
{
    std::fprintf (stderr, "xtool: %s\n", message.c_str());
    std::exit (1);
}

[[noreturn]] void usage()
{
    std::fprintf (stderr,
                  "usage: xtool intern | windows PID | info WINDOW | close WINDOW\n"
                  "             | watch SECONDS -- CMD [ARGS...] | clear-clipboard\n"
                  "             | cover WINDOW X Y WIDTH HEIGHT MILLISECONDS | autorepeat on|off\n");
    std::exit (2);
}

void openDisplay()
{
    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        fail ("DISPLAY is not set: these tests need an X display (scripts/with-display.sh provides one)");

    display = XOpenDisplay (name);

    if (display == nullptr)
        fail (std::string ("cannot open display ") + name);
}

// A window that vanishes while it is being looked at (a pop-up, a second
// instance shutting down) must not end the tool through Xlib's default handler.
int lastXError = 0;

int recordXError (Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

Atom atom (const char* name)
{
    return XInternAtom (display, name, False);
}

std::string atomName (Atom a)
{
    if (a == None)
        return "None";

    char* name = XGetAtomName (display, a);
    std::string result (name != nullptr ? name : "?");
    XFree (name);
    return result;
}

Window parseWindow (const char* text)
{
    char* end = nullptr;
    errno = 0;
    auto value = std::strtoul (text, &end, 0);

    if (errno != 0 || end == text || *end != 0 || value == 0)
        fail (std::string ("not a window id: ") + text);

    return (Window) value;
}

// One property of a window, or nothing if it is absent or of another type.
struct Property
{
    bool present = false;
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<long> longs; // format 32 items, as Xlib hands them out

    Property (Window w, Atom property, Atom wantedType = AnyPropertyType)
    {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, w, property, 0, 65536, False, wantedType, &actualType, &actualFormat, &count, &remaining, &data) != Success
            || actualType == None)
        {
            if (data != nullptr)
                XFree (data);
            return;
        }

        if (wantedType != AnyPropertyType && actualType != wantedType)
        {
            XFree (data);
            return;
        }

        present = true;
        type = actualType;
        format = actualFormat;

        if (actualFormat == 8)
            bytes.assign (data, data + count);
        else if (actualFormat == 32)
        {
            // Xlib gives format 32 items as an array of long, but as bytes:
            // copied out rather than read through a cast pointer.
            longs.resize (count);
            std::memcpy (longs.data(), data, count * sizeof (long));
        }

        XFree (data);
    }
};

long windowPid (Window w)
{
    Property pid (w, atom ("_NET_WM_PID"), XA_CARDINAL);
    return pid.present && ! pid.longs.empty() ? pid.longs[0] : -1;
}

std::vector<Window> childrenOf (Window w)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;

    if (XQueryTree (display, w, &root, &parent, &children, &count) != 0)
    {
        result.assign (children, children + count);
        if (children != nullptr)
            XFree (children);
    }

    return result;
}

// The process's top-level windows: the outermost windows carrying its pid.
// Without a window manager they are children of the root; with one they sit
// inside its frames, so the whole tree is searched.
void collectTopLevels (Window w, long pid, std::vector<Window>& found)
{
    for (auto child : childrenOf (w))
    {
        if (windowPid (child) == pid)
            found.push_back (child);
        else
            collectTopLevels (child, pid, found);
    }
}

std::string textOf (Window w, Atom property)
{
    Property p (w, property);

    if (! p.present || p.format != 8)
        return {};

    return std::string (p.bytes.begin(), p.bytes.end());
}

std::string flagNames (long value, const std::vector<std::pair<long, const char*>>& names)
{
    std::string result;

    for (auto& [bit, name] : names)
    {
        if ((value & bit) == 0)
            continue;

        if (! result.empty())
            result += ' ';

        result += name;
        value &= ~bit;
    }

    if (value != 0)
        result += (result.empty() ? "" : " ") + std::to_string (value);

    return result;
}

int cmdIntern()
{
    // What JUCE looks up with "only if it exists" and a window manager
    // would have created: the protocols it takes part in, the window state
    // and type, and the hints with which it asks for its frame's buttons.
    const char* names[] = {
        "WM_PROTOCOLS",
        "WM_DELETE_WINDOW",
        "WM_TAKE_FOCUS",
        "_NET_WM_PING",
        "WM_STATE",
        "WM_CHANGE_STATE",
        "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_ABOVE",
        "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_COMBO",
        "_MOTIF_WM_HINTS",
        "_NET_WM_ALLOWED_ACTIONS",
        "_NET_WM_ACTION_RESIZE",
        "_NET_WM_ACTION_FULLSCREEN",
        "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_ACTION_CLOSE",
        "_NET_FRAME_EXTENTS",
        "_NET_WM_NAME",
        "UTF8_STRING",
    };

    for (auto* name : names)
        if (atom (name) == None)
            fail (std::string ("cannot intern ") + name);

    XSync (display, False);
    return 0;
}

int cmdWindows (const char* pidText)
{
    char* end = nullptr;
    long pid = std::strtol (pidText, &end, 10);

    if (end == pidText || *end != 0 || pid <= 0)
        fail (std::string ("not a pid: ") + pidText);

    std::vector<Window> found;
    collectTopLevels (DefaultRootWindow (display), pid, found);

    for (auto w : found)
    {
        XWindowAttributes attributes {};
        lastXError = 0;

        if (XGetWindowAttributes (display, w, &attributes) == 0 || lastXError != 0)
            continue;

        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &rootX, &rootY, &child);

        std::printf ("0x%lx %s %d %d %d %d%s\n",
                     (unsigned long) w,
                     attributes.map_state == IsViewable ? "viewable" : (attributes.map_state == IsUnviewable ? "unviewable" : "unmapped"),
                     rootX,
                     rootY,
                     attributes.width,
                     attributes.height,
                     attributes.override_redirect ? " override-redirect" : "");
    }

    return 0;
}

int cmdInfo (Window w)
{
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, w, &attributes) == 0 || lastXError != 0)
        fail ("no such window");

    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &rootX, &rootY, &child);

    std::printf ("id=0x%lx\n", (unsigned long) w);
    std::printf ("pid=%ld\n", windowPid (w));
    std::printf ("map_state=%s\n", attributes.map_state == IsViewable ? "viewable" : "unmapped");
    std::printf ("override_redirect=%d\n", attributes.override_redirect ? 1 : 0);

    // The window's own size is its client area: the frame, if any, is the
    // window manager's window around it.
    std::printf ("x=%d\ny=%d\nwidth=%d\nheight=%d\n", rootX, rootY, attributes.width, attributes.height);

    auto* screen = DefaultScreenOfDisplay (display);
    std::printf ("screen_width=%d\nscreen_height=%d\n", WidthOfScreen (screen), HeightOfScreen (screen));

    Property workArea (DefaultRootWindow (display), atom ("_NET_WORKAREA"), XA_CARDINAL);
    if (workArea.present && workArea.longs.size() >= 4)
        std::printf ("workarea=%ld %ld %ld %ld\n", workArea.longs[0], workArea.longs[1], workArea.longs[2], workArea.longs[3]);

    XTextProperty nameProperty {};
    if (XGetWMName (display, w, &nameProperty) != 0 && nameProperty.value != nullptr)
    {
        char** list = nullptr;
        int count = 0;

        if (Xutf8TextPropertyToTextList (display, &nameProperty, &list, &count) >= Success && count > 0)
        {
            std::printf ("wm_name=%s\n", list[0]);
            XFreeStringList (list);
        }

        std::printf ("wm_name_type=%s\n", atomName (nameProperty.encoding).c_str());
        XFree (nameProperty.value);
    }

    Property netName (w, atom ("_NET_WM_NAME"), atom ("UTF8_STRING"));
    if (netName.present)
        std::printf ("net_wm_name=%s\n", std::string (netName.bytes.begin(), netName.bytes.end()).c_str());

    if (auto wmClass = textOf (w, XA_WM_CLASS); ! wmClass.empty())
    {
        // Instance and class, each NUL-terminated.
        while (! wmClass.empty() && wmClass.back() == 0)
            wmClass.pop_back();

        for (auto& c : wmClass)
            if (c == 0)
                c = ' ';

        std::printf ("wm_class=%s\n", wmClass.c_str());
    }

    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, w, &hints, &supplied) != 0)
    {
        std::printf ("normal_hints=%s\n",
                     flagNames (hints.flags, { { USPosition, "USPosition" }, { USSize, "USSize" }, { PPosition, "PPosition" }, { PSize, "PSize" }, { PMinSize, "PMinSize" }, { PMaxSize, "PMaxSize" }, { PResizeInc, "PResizeInc" }, { PAspect, "PAspect" }, { PBaseSize, "PBaseSize" }, { PWinGravity, "PWinGravity" } })
                         .c_str());

        if ((hints.flags & PMinSize) != 0)
            std::printf ("min_size=%d %d\n", hints.min_width, hints.min_height);

        if ((hints.flags & PMaxSize) != 0)
            std::printf ("max_size=%d %d\n", hints.max_width, hints.max_height);
    }

    // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
    Property motif (w, atom ("_MOTIF_WM_HINTS"));
    if (motif.present && motif.format == 32 && motif.longs.size() >= 3)
    {
        auto flags = motif.longs[0];
        std::printf ("motif_flags=%s\n", flagNames (flags, { { 1, "functions" }, { 2, "decorations" }, { 4, "input_mode" }, { 8, "status" } }).c_str());

        if ((flags & 1) != 0)
            std::printf ("motif_functions=%s\n", flagNames (motif.longs[1], { { 1, "all" }, { 2, "resize" }, { 4, "move" }, { 8, "minimize" }, { 16, "maximize" }, { 32, "close" } }).c_str());

        if ((flags & 2) != 0)
            std::printf ("motif_decorations=%s\n", flagNames (motif.longs[2], { { 1, "all" }, { 2, "border" }, { 4, "resizeh" }, { 8, "title" }, { 16, "menu" }, { 32, "minimize" }, { 64, "maximize" } }).c_str());
    }

    auto printAtomList = [w] (const char* key, const char* propertyName)
    {
        Property list (w, atom (propertyName), XA_ATOM);
        if (! list.present)
            return;

        std::string names;
        for (auto a : list.longs)
            names += (names.empty() ? "" : " ") + atomName ((Atom) a);

        std::printf ("%s=%s\n", key, names.c_str());
    };

    printAtomList ("allowed_actions", "_NET_WM_ALLOWED_ACTIONS");
    printAtomList ("window_type", "_NET_WM_WINDOW_TYPE");
    printAtomList ("wm_state", "_NET_WM_STATE");

    Atom* protocols = nullptr;
    int protocolCount = 0;
    if (XGetWMProtocols (display, w, &protocols, &protocolCount) != 0)
    {
        std::string names;
        for (int i = 0; i < protocolCount; ++i)
            names += (names.empty() ? "" : " ") + atomName (protocols[i]);

        std::printf ("protocols=%s\n", names.c_str());
        XFree (protocols);
    }

    return 0;
}

int cmdClose (Window w)
{
    Atom deleteWindow = atom ("WM_DELETE_WINDOW");

    // A window manager sends WM_DELETE_WINDOW only to a window that has
    // said it takes part in that protocol; otherwise it would kill the client.
    Atom* protocols = nullptr;
    int protocolCount = 0;
    bool takesPart = false;

    if (XGetWMProtocols (display, w, &protocols, &protocolCount) != 0)
    {
        for (int i = 0; i < protocolCount; ++i)
            takesPart = takesPart || protocols[i] == deleteWindow;

        XFree (protocols);
    }

    if (! takesPart)
        fail ("the window does not list WM_DELETE_WINDOW in WM_PROTOCOLS (were the atoms interned before the app started?)");

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom ("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;

    if (XSendEvent (display, w, False, NoEventMask, &event) == 0)
        fail ("cannot send the close message");

    XSync (display, False);

    if (lastXError != 0)
        fail ("X error " + std::to_string (lastXError) + " while sending the close message");

    return 0;
}

// Runs a command and reports, besides its exit, every top-level window
// that was created or mapped on the display while it ran.
int cmdWatch (const char* secondsText, char** command)
{
    char* end = nullptr;
    double seconds = std::strtod (secondsText, &end);

    if (end == secondsText || *end != 0 || seconds <= 0)
        fail (std::string ("not a number of seconds: ") + secondsText);

    Window root = DefaultRootWindow (display);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);

    pid_t child = fork();

    if (child < 0)
        fail ("cannot fork");

    if (child == 0)
    {
        close (ConnectionNumber (display));
        execvp (command[0], command);
        std::fprintf (stderr, "xtool: cannot run %s: %s\n", command[0], std::strerror (errno));
        _exit (127);
    }

    int created = 0, mapped = 0;
    std::string mappedIds;

    auto drain = [&]
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == CreateNotify && event.xcreatewindow.parent == root)
                ++created;
            else if (event.type == MapNotify && event.xmap.event == root)
            {
                ++mapped;
                char id[32];
                std::snprintf (id, sizeof (id), "0x%lx", (unsigned long) event.xmap.window);
                mappedIds += (mappedIds.empty() ? "" : " ") + std::string (id);
            }
        }
    };

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    int status = 0;
    bool finished = false;

    while (! finished)
    {
        drain();
        auto result = waitpid (child, &status, WNOHANG);

        if (result == child)
            finished = true;
        else if (std::chrono::steady_clock::now() > deadline)
            break;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    if (! finished)
    {
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
    }

    // Requests the command sent just before it exited may still be queued
    // at the server: give it a moment, then collect what it reported.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    XSync (display, False);
    drain();

    if (! finished)
        std::printf ("exit=timeout\n");
    else if (WIFEXITED (status))
        std::printf ("exit=%d\n", WEXITSTATUS (status));
    else
        std::printf ("exit=signal %d\n", WTERMSIG (status));

    std::printf ("created=%d\nmapped=%d\n", created, mapped);
    if (! mappedIds.empty())
        std::printf ("mapped_windows=%s\n", mappedIds.c_str());

    return 0;
}

int cmdClearClipboard()
{
    XSetSelectionOwner (display, atom ("CLIPBOARD"), None, CurrentTime);
    XSync (display, False);

    if (XGetSelectionOwner (display, atom ("CLIPBOARD")) != None)
        fail ("the clipboard still has an owner");

    return 0;
}
int number (const char* text, int minimum)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol (text, &end, 10);

    if (errno != 0 || end == text || *end != 0 || value < minimum || value > 100000)
        fail (std::string ("not a number of at least ") + std::to_string (minimum) + ": " + text);

    return (int) value;
}

// The cover is a window of its own above the application's, as another
// program's window or a menu would be; once it goes, the X server asks the
// application to draw the uncovered area again (an Expose event).
int cmdCover (Window w, char** geometry)
{
    const int x = number (geometry[0], 0), y = number (geometry[1], 0);
    const int width = number (geometry[2], 1), height = number (geometry[3], 1);
    const int milliseconds = number (geometry[4], 0);

    Window root = DefaultRootWindow (display);
    Window child = None;
    int rootX = 0, rootY = 0;

    if (! XTranslateCoordinates (display, w, root, x, y, &rootX, &rootY, &child) || lastXError != 0)
        fail ("cannot find window " + std::to_string (w) + " on the screen");

    XColor magenta {}, exact {};
    if (XAllocNamedColor (display, DefaultColormap (display, DefaultScreen (display)), "magenta", &magenta, &exact) == 0)
        fail ("cannot allocate the colour magenta");

    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.background_pixel = magenta.pixel;
    attributes.event_mask = StructureNotifyMask | ExposureMask;

    // The depth and visual of the root (CopyFromParent; for the visual that is a null pointer).
    Window cover = XCreateWindow (display, root, rootX, rootY, (unsigned) width, (unsigned) height, 0, CopyFromParent, InputOutput, nullptr, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised (display, cover);

    // Shown once the server has drawn it: its first Expose comes after the map.
    for (XEvent event;;)
    {
        XWindowEvent (display, cover, StructureNotifyMask | ExposureMask, &event);
        if (event.type == Expose)
            break;
    }

    XSync (display, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));

    XDestroyWindow (display, cover);
    XSync (display, False);

    if (lastXError != 0)
        fail ("X error " + std::to_string (lastXError) + " while covering the window");

    return 0;
}
// The server's global autorepeat, as `xset r on|off` sets it: held keys then
// come as repeated presses (and, to clients that have not asked otherwise,
// a release before each).
int cmdAutorepeat (const std::string& state)
{
    if (state != "on" && state != "off")
        usage();

    if (state == "on")
        XAutoRepeatOn (display);
    else
        XAutoRepeatOff (display);

    XKeyboardState keyboard {};
    XGetKeyboardControl (display, &keyboard);

    if ((keyboard.global_auto_repeat == AutoRepeatModeOn) != (state == "on"))
        fail ("the X server's autorepeat did not turn " + state);

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        usage();

    std::string command = argv[1];
    openDisplay();
    XSetErrorHandler (recordXError);

    if (command == "intern" && argc == 2)
        return cmdIntern();

    if (command == "windows" && argc == 3)
        return cmdWindows (argv[2]);

    if (command == "info" && argc == 3)
        return cmdInfo (parseWindow (argv[2]));

    if (command == "close" && argc == 3)
        return cmdClose (parseWindow (argv[2]));

    if (command == "watch" && argc >= 5 && std::strcmp (argv[3], "--") == 0)
        return cmdWatch (argv[2], argv + 4);

    if (command == "clear-clipboard" && argc == 2)
        return cmdClearClipboard();

    if (command == "autorepeat" && argc == 3)
        return cmdAutorepeat (argv[2]);

    if (command == "cover" && argc == 8)
        return cmdCover (parseWindow (argv[2]), argv + 3);

    usage();
}
