#include "UninstallerAssets.h"
#include "style/FolderIcon.h"
#include "style/MenuLookAndFeel.h"
#include <gtest/gtest.h>

namespace
{
juce::uint32 read16 (const juce::uint8* p) { return (juce::uint32 (p[0]) << 8) | p[1]; }

juce::uint32 read32 (const juce::uint8* p)
{
    return (juce::uint32 (p[0]) << 24) | (juce::uint32 (p[1]) << 16) | (juce::uint32 (p[2]) << 8) | p[3];
}

juce::uint32 checksum (const juce::uint8* data, size_t size)
{
    juce::uint32 sum = 0;
    for (size_t i = 0; i < size; i += 4)
    {
        juce::uint8 word[4] = {};
        memcpy (word, data + i, juce::jmin<size_t> (4, size - i));
        sum += read32 (word);
    }
    return sum;
}

juce::String svgPathData()
{
    auto xml = juce::XmlDocument::parse (juce::String (UninstallerAssets::foldericon_svg));
    if (xml == nullptr)
        return {};

    auto* group = xml->getChildByName ("g");
    auto* path = group != nullptr ? group->getChildByName ("path") : nullptr;
    return path != nullptr ? path->getStringAttribute ("d") : juce::String();
}
} // namespace

// The TrueType file converted from the published WOFF at build time must be a
// well-formed sfnt: a valid directory, tables on 4-byte boundaries with zero
// padding, matching checksums and the size the WOFF file says the original had.
TEST (EmbeddedTypeface, IsAWellFormedTrueTypeFileOfTheOriginalSize)
{
    const auto* data = reinterpret_cast<const juce::uint8*> (UninstallerAssets::MuliLight_ttf);
    const auto size = (size_t) UninstallerAssets::MuliLight_ttfSize;

    ASSERT_GE (size, 12u);
    EXPECT_EQ (read32 (data), 0x00010000u) << "TrueType outlines";

    const auto numTables = read16 (data + 4);
    ASSERT_GT (numTables, 0u);
    ASSERT_GE (size, 12 + 16 * (size_t) numTables);

    juce::uint32 entrySelector = 0;
    while ((2u << entrySelector) <= numTables)
        ++entrySelector;
    EXPECT_EQ (read16 (data + 6), (1u << entrySelector) * 16);
    EXPECT_EQ (read16 (data + 8), entrySelector);
    EXPECT_EQ (read16 (data + 10), numTables * 16 - (1u << entrySelector) * 16);

    std::vector<juce::Range<size_t>> extents;
    bool hasHead = false;

    for (size_t i = 0; i < numTables; ++i)
    {
        const auto* entry = data + 12 + 16 * i;
        const auto tag = juce::String::fromUTF8 (reinterpret_cast<const char*> (entry), 4);
        SCOPED_TRACE (tag.toStdString());

        if (i > 0)
        {
            EXPECT_GT (read32 (entry), read32 (entry - 16)) << "directory sorted by tag";
        }

        const size_t offset = read32 (entry + 8), length = read32 (entry + 12);
        EXPECT_EQ (offset % 4, 0u);
        ASSERT_LE (offset + ((length + 3) & ~size_t (3)), size);

        for (auto pad = offset + length; pad < ((offset + length + 3) & ~size_t (3)); ++pad)
            EXPECT_EQ (data[pad], 0) << "padding at " << pad;

        std::vector<juce::uint8> table (data + offset, data + offset + length);
        if (tag == "head")
        {
            hasHead = true;
            ASSERT_GE (length, 54u);
            EXPECT_EQ (read32 (table.data() + 12), 0x5f0f3cf5u) << "head magic number";
            std::fill (table.begin() + 8, table.begin() + 12, juce::uint8 (0));
        }
        EXPECT_EQ (checksum (table.data(), table.size()), read32 (entry + 4));

        extents.push_back ({ offset, offset + length });
    }

    EXPECT_TRUE (hasHead);
    EXPECT_EQ (checksum (data, size), 0xb1b0afbau) << "checkSumAdjustment";

    std::sort (extents.begin(), extents.end(), [] (auto a, auto b)
               { return a.getStart() < b.getStart(); });
    EXPECT_GE (extents.front().getStart(), 12 + 16 * (size_t) numTables);
    for (size_t i = 1; i < extents.size(); ++i)
        EXPECT_LE (extents[i - 1].getEnd(), extents[i].getStart()) << "tables overlap";
    EXPECT_EQ ((extents.back().getEnd() + 3) & ~size_t (3), size) << "the file ends with the last table";

    // The WOFF header records the size of the sfnt it was made from.
    juce::MemoryBlock woff;
    ASSERT_TRUE (juce::File (UNINSTALLER_TYPEFACE_WOFF).loadFileAsData (woff)) << UNINSTALLER_TYPEFACE_WOFF;
    ASSERT_GE (woff.getSize(), 44u);
    EXPECT_EQ (size, read32 (static_cast<const juce::uint8*> (woff.getData()) + 16));
}

TEST (EmbeddedTypeface, LoadsAsMuliLight)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (UninstallerAssets::MuliLight_ttf,
                                                             (size_t) UninstallerAssets::MuliLight_ttfSize);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Muli");
    EXPECT_EQ (typeface->getStyle(), "Light");

    // Its own glyphs, not a fallback's.
    const auto glyph = typeface->getNominalGlyphForCodepoint ('M');
    ASSERT_TRUE (glyph.has_value());
    juce::Path outline;
    typeface->getOutlineForGlyph (juce::TypefaceMetricsKind::legacy, (int) *glyph, outline);
    EXPECT_FALSE (outline.isEmpty());
}

TEST (FolderIconDocument, DescribesTheFolderOutlineInItsPage)
{
    auto xml = juce::XmlDocument::parse (juce::String (UninstallerAssets::foldericon_svg));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("svg"));
    EXPECT_EQ (xml->getStringAttribute ("width"), "210mm");
    EXPECT_EQ (xml->getStringAttribute ("height"), "297mm");
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 744.09448819 1052.3622047");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.1");

    // One group with one path, and nothing else that draws.
    int groups = 0, paths = 0;
    for (auto* child : xml->getChildIterator())
        if (child->hasTagName ("g"))
        {
            ++groups;
            for (auto* item : child->getChildIterator())
            {
                EXPECT_TRUE (item->hasTagName ("path")) << item->getTagName();
                ++paths;
                EXPECT_EQ (item->getStringAttribute ("style"), "fill:#000000");
            }
        }
        else
        {
            EXPECT_TRUE (child->hasTagName ("defs") || child->hasTagName ("metadata")) << child->getTagName();
        }
    EXPECT_EQ (groups, 1);
    EXPECT_EQ (paths, 1);

    const auto d = svgPathData().trim();
    EXPECT_TRUE (d.endsWithIgnoreCase ("z")) << "closed";

    const auto outline = juce::Drawable::parseSVGPath (d);
    const auto bounds = outline.getBounds();
    EXPECT_NEAR (bounds.getX(), 105.6f, 0.2f);
    EXPECT_NEAR (bounds.getY(), 243.9f, 0.2f);
    EXPECT_NEAR (bounds.getRight(), 226.8f, 0.2f);
    EXPECT_NEAR (bounds.getBottom(), 328.1f, 0.2f);

    // The body spans the full width; the tab rises on the left only.
    struct Probe
    {
        float x, y;
        bool inside;
    };
    const Probe probes[] = {
        { 166.0f, 300.0f, true },  // body
        { 220.0f, 265.0f, true },  // body, top right
        { 135.0f, 250.0f, true },  // tab
        { 200.0f, 250.0f, false }, // above the body, right of the tab
        { 165.5f, 252.0f, false }, // beyond the tab's sloping side
        { 166.0f, 335.0f, false }, // below
    };
    for (const auto& p : probes)
    {
        SCOPED_TRACE (juce::String (p.x) + ", " + juce::String (p.y));
        EXPECT_EQ (outline.contains (p.x, p.y), p.inside);
    }
}

TEST (FolderIcon, IsTheOutlineInTranslucentWhite)
{
    auto icon = createFolderIcon();
    ASSERT_NE (icon, nullptr);

    // Proportions of the outline, not of the page it sits on.
    const auto bounds = icon->getDrawableBounds();
    EXPECT_NEAR (bounds.getWidth() / bounds.getHeight(), 121.2f / 84.2f, 0.02f);

    juce::Image image (juce::Image::ARGB, 121, 84, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        icon->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    }

    EXPECT_EQ (image.getPixelAt (60, 60).getARGB(), 0x66ffffffu) << "inside the body";
    EXPECT_EQ (image.getPixelAt (100, 5).getAlpha(), 0) << "right of the tab";

    int drawn = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() == 0)
                continue;
            ++drawn;
            ASSERT_LE (c.getAlpha(), 0x66) << x << ", " << y;
            ASSERT_GE (juce::jmin (c.getRed(), c.getGreen(), c.getBlue()), 250) << x << ", " << y << ": not white";
        }
    EXPECT_GT (drawn, 121 * 84 / 2);
}
