#pragma once

#include <juce_graphics/juce_graphics.h>

// Fonts as the program has always measured them. JUCE 8's fonts default to
// its portable metrics, which make text of the same height larger than
// before; the legacy metrics are what JUCE 8's own deprecated constructors
// still use, so text keeps its size, line breaks and layout.
namespace Fonts
{
inline juce::FontOptions legacy (juce::FontOptions options)
{
    return options.withMetricsKind (juce::TypefaceMetricsKind::legacy);
}

// The framework's default sans-serif font; by default plain and 14 high, as
// a default-constructed font was.
inline juce::Font defaultSans (float height = 14.0f, int styleFlags = juce::Font::plain)
{
    return juce::Font (legacy (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height, styleFlags)));
}

// A font of the given typeface at the framework's default height of 14.
inline juce::Font fromTypeface (const juce::Typeface::Ptr& typeface)
{
    return juce::Font (legacy (juce::FontOptions (typeface)));
}
} // namespace Fonts
