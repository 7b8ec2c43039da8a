#pragma once

#include <juce_core/juce_core.h>

// The tool's lines in the system log, where admins look: on macOS the
// unified log (subsystem com.draskell.narvo.uninstall, category run), on
// Linux syslog(3) with the ident narvo-uninstall.
namespace SystemLog
{
void write (const juce::String& line);
} // namespace SystemLog
