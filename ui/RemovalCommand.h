#pragma once

#include <juce_core/juce_core.h>

// The one privileged removal command, composed from what the payloads
// collected. A path passes three readers before it reaches rm: the shell that
// system() starts (the AppleScript text is one single-quoted argument), the
// AppleScript string literal, and the shell that do shell script runs with
// administrator privileges (the path stands in double quotes there).
//
// Paths are expected to be absolute, so that none of them can start with "-"
// and be read by rm as an option. Package identifiers are written unchanged
// and must hold only letters, digits, dots and hyphens.

// A path as it stands between the \" pairs of the script body: first escaped
// for the privileged shell's double quotes (\ " $ ` get a backslash), then for
// the AppleScript literal (\ and " get a backslash). Single quotes are left to
// composeCommand.
juce::String quotePathForScript (const juce::String& path);

// The script body: "sudo rm -rf \"PATH\"; " for every path, in order, then
// "sudo pkgutil --forget ID; " for every identifier, in order. Empty when both
// lists are empty; otherwise it ends with "; ".
juce::String composeScriptBody (const juce::StringArray& paths, const juce::StringArray& packageIds);

// The text handed to system(): osascript -e 'do shell script "BODY" with
// administrator privileges', with every single quote of the body written as
// '\'' for the outer shell.
juce::String composeCommand (const juce::String& scriptBody);

// Hands the command to the shell and waits for it. Its exit status tells
// nothing reliable (a cancelled prompt and a failed removal look alike), so
// the caller verifies what is left instead.
void runPrivilegedCommand (const juce::String& command);
