#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The folder drawn in a tree view's open/close box: the embedded SVG document
// as a drawable, its black outline turned into a translucent white
// (0x66ffffff). Returns null only if the document could not be read.
std::unique_ptr<juce::Drawable> createFolderIcon();
