#include "FolderIcon.h"
#include "UninstallerAssets.h"

std::unique_ptr<juce::Drawable> createFolderIcon()
{
    const juce::String svg (UninstallerAssets::foldericon_svg);

    auto xml = juce::XmlDocument::parse (svg);
    if (xml == nullptr)
    {
        jassertfalse; // the embedded document is broken
        return nullptr;
    }

    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, juce::Colours::white.withAlpha (0.4f));

    return drawable;
}
