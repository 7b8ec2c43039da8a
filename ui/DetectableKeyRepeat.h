#pragma once

// Asks the window system to send a held key's repeats as presses alone,
// without the release that X11 otherwise puts before each one. The framework
// tells such a release from a real one only when the next press is already
// queued; otherwise the key seems to have been let go and pressed afresh. On
// X11 this holds for the program's own connection to the display; elsewhere
// (macOS) repeats never come with releases, and this does nothing.
void useDetectableKeyRepeat();
