#pragma once

#include <juce_core/juce_core.h>

// True when the installer's receipt database knows the receipt of exactly
// this package identifier. Throws std::runtime_error ("popen() failed!")
// when the query cannot be started.
bool isPackageInstalled (juce::String packageId);
