#pragma once

#include "payloads/SystemTools.h"
#include <juce_core/juce_core.h>

// The shell command that asks pkgutil for exactly this identifier's receipt:
// PKGUTIL --pkgs='^ID$', the identifier escaped, since pkgutil searches with
// an extended regular expression.
juce::String composeReceiptQuery (const juce::String& packageId, const juce::String& pkgutil = Tools::pkgutil);

// True when the installer's receipt database knows the receipt of exactly
// this package identifier, and also when pkgutil could not be run to say
// (missing, not executable, killed): a receipt that cannot be ruled out
// counts as present, as a path that cannot be checked does. Throws
// std::runtime_error ("popen() failed!") when the query cannot be started.
bool isPackageInstalled (juce::String packageId);
