#pragma once

// The keyboard focus for the stand-in's prompt window, as a window manager
// would hand it over: to the prompt once it is shown, so that Return and
// Escape reach it, and back to the window that had it once the prompt has
// closed, so that the application's window takes keys again. Without a
// window manager (a bare Xvfb) nobody else does either.
//
// Xlib is loaded only here, when a prompt is shown: the stand-ins start by
// the thousand in the tests, and most never open a window. Without Xlib or
// a display this does nothing, and the prompt still takes the mouse.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <time.h>

class PromptFocus
{
public:
    PromptFocus()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (library == nullptr || ! load())
            return;

        display = openDisplay (nullptr);

        if (display != nullptr)
        {
            setErrorHandler ([] (Display*, XErrorEvent*)
                             { return 0; });
            int revertTo = 0;
            getInputFocus (display, &previous, &revertTo);
        }
    }

    ~PromptFocus()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            dlclose (library);
    }

    // Looks for the prompt's window among the screen's top-level windows, by
    // its title, and gives it the focus once it is shown. True once it has.
    bool focusPrompt (const char* title)
    {
        if (display == nullptr || focused)
            return focused;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (queryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return false;

        for (unsigned int i = 0; i < count && ! focused; ++i)
        {
            XWindowAttributes attributes {};
            char* name = nullptr;

            if (getWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && fetchName (display, children[i], &name) != 0 && name != nullptr)
            {
                if (std::strcmp (name, title) == 0)
                {
                    setInputFocus (display, children[i], RevertToPointerRoot, CurrentTime);
                    sync (display, False);
                    focused = true;
                }
            }

            if (name != nullptr)
                xFree (name);
        }

        if (children != nullptr)
            xFree (children);

        return focused;
    }

    // Gives the focus back to the window that held it before the prompt, if
    // that is still there.
    void giveBack()
    {
        if (display == nullptr || previous == None || previous == PointerRoot)
            return;

        XWindowAttributes attributes {};

        if (getWindowAttributes (display, previous, &attributes) != 0 && attributes.map_state == IsViewable)
        {
            setInputFocus (display, previous, RevertToParent, CurrentTime);
            sync (display, False);
        }
    }

private:
    template <typename Function>
    bool symbol (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }

    bool load()
    {
        return symbol (openDisplay, "XOpenDisplay") && symbol (closeDisplay, "XCloseDisplay")
               && symbol (getInputFocus, "XGetInputFocus") && symbol (setInputFocus, "XSetInputFocus")
               && symbol (queryTree, "XQueryTree") && symbol (getWindowAttributes, "XGetWindowAttributes")
               && symbol (fetchName, "XFetchName") && symbol (xFree, "XFree") && symbol (sync, "XSync")
               && symbol (setErrorHandler, "XSetErrorHandler");
    }

    void* library = nullptr;
    Display* display = nullptr;
    Window previous = None;
    bool focused = false;

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    int (*getInputFocus) (Display*, Window*, int*) = nullptr;
    int (*setInputFocus) (Display*, Window, int, Time) = nullptr;
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*getWindowAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    Status (*fetchName) (Display*, Window, char**) = nullptr;
    int (*xFree) (void*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
};
