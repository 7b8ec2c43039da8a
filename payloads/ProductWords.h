#pragma once

#include <juce_core/juce_core.h>

// The two fixed words that name the product's folders and package identifiers.
namespace ProductWords
{
inline const char* const maker = "draskell";
inline const char* const product = "narvo";

// "com.draskell.narvo" followed by the given suffix, e.g. ".vst3".
inline juce::String packageIdentifier (const char* suffix)
{
    return juce::String ("com.") + maker + "." + product + suffix;
}
} // namespace ProductWords
