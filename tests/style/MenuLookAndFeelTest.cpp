#include "style/MenuLookAndFeel.h"
#include "app/MainContentComponent.h"
#include "style/Fonts.h"
#include "support/Gui.h"
#include <functional>
#include <gtest/gtest.h>

namespace
{
using testsupport::FocusedWindow;

const juce::uint32 textColour = 0xfff6f6f6;
const juce::uint32 accent = 0xff75a8bd;

juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

// The smallest rectangle holding every pixel that is not fully transparent.
juce::Rectangle<int> drawnArea (const juce::Image& image)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int result = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            result = juce::jmax (result, (int) image.getPixelAt (x, y).getAlpha());
    return result;
}

void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
}

// Components under test use the look-and-feel and let go of it before it goes.
struct ScopedLookAndFeel
{
    ScopedLookAndFeel (juce::Component& c, juce::LookAndFeel& lf)
        : component (c) { component.setLookAndFeel (&lf); }
    ~ScopedLookAndFeel() { component.setLookAndFeel (nullptr); }
    juce::Component& component;
};

struct TickBoxCall
{
    float x, y, w, h;
    bool ticked, enabled, over, down;
};

// Records what drawToggleButton asks the tick box for, and draws it as usual.
struct RecordingLookAndFeel : MenuLookAndFeel
{
    void drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h, bool ticked, bool isEnabled, bool over, bool down) override
    {
        calls.push_back ({ x, y, w, h, ticked, isEnabled, over, down });
        MenuLookAndFeel::drawTickBox (g, c, x, y, w, h, ticked, isEnabled, over, down);
    }

    std::vector<TickBoxCall> calls;
};

// Stops the progress bar's clock at a chosen reading.
struct StoppedClockLookAndFeel : MenuLookAndFeel
{
    juce::uint32 getMillisecondCounter() const override { return counter; }
    juce::uint32 counter = 0;
};
} // namespace

//==============================================================================
TEST (MenuLookAndFeel, ColourTable)
{
    struct Row
    {
        int id;
        const char* name;
        juce::uint32 argb;
    };

    const Row rows[] = {
        { 0x1000200, "TextEditor::backgroundColourId", 0xff383838 },
        { 0x1000201, "TextEditor::textColourId", textColour },
        { 0x1000202, "TextEditor::highlightColourId", 0x19ffffff },
        { 0x1000203, "TextEditor::highlightedTextColourId", textColour },
        { 0x1000205, "TextEditor::outlineColourId", 0x00000000 },
        { 0x1000206, "TextEditor::focusedOutlineColourId", accent },
        { 0x1000281, "Label::textColourId", textColour },
        { 0x1000100, "TextButton::buttonColourId", 0xff5e5f5f },
        { 0x1000101, "TextButton::buttonOnColourId", accent },
        { 0x1000102, "TextButton::textColourOffId", textColour },
        { 0x1000103, "TextButton::textColourOnId", textColour },
        { 0x1006501, "ToggleButton::textColourId", textColour },
        { 0x1006502, "ToggleButton::tickColourId", accent },
        { 0x1001900, "ProgressBar::backgroundColourId", 0xff383838 },
        { 0x1001a00, "ProgressBar::foregroundColourId", accent },
        { 0x1000500, "TreeView::backgroundColourId", 0xff3f3f3f },
        { 0x1000503, "TreeView::selectedItemBackgroundColourId", accent },
        { 0x1000504, "TreeView::oddItemsColourId", 0x003f3f3f },
        { 0x1000505, "TreeView::evenItemsColourId", 0x003f3f3f },
        { 0x1000400, "ScrollBar::thumbColourId", 0x4cffffff },
    };

    MenuLookAndFeel lf;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_TRUE (lf.isColourSpecified (row.id));
        EXPECT_EQ (lf.findColour (row.id).getARGB(), row.argb);
    }

    // Ids outside the table keep the base class's values.
    juce::LookAndFeel_V3 base;
    for (auto id : { (int) juce::ComboBox::buttonColourId, (int) juce::Slider::thumbColourId, (int) juce::PopupMenu::backgroundColourId })
        EXPECT_EQ (lf.findColour (id), base.findColour (id)) << std::hex << id;
}

TEST (MenuLookAndFeel, FontsAreTheEmbeddedTypefaceAtTheirHeights)
{
    MenuLookAndFeel lf;
    juce::TextButton button ("b");

    const auto alertFont = lf.getAlertWindowFont();
    EXPECT_FLOAT_EQ (alertFont.getHeight(), 15.0f);
    EXPECT_EQ (alertFont.getTypefaceName(), "Muli");
    EXPECT_EQ (alertFont.getTypefaceStyle(), "Light");
    ASSERT_NE (alertFont.getTypefacePtr(), nullptr);
    EXPECT_EQ (alertFont.getTypefacePtr()->getName(), "Muli");
    EXPECT_EQ (alertFont.getTypefacePtr()->getStyle(), "Light");

    struct Row
    {
        int buttonHeight;
        float fontHeight;
    };
    const Row rows[] = { { 10, 6.0f }, { 24, 14.4f }, { 25, 15.0f }, { 60, 15.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.buttonHeight);
        const auto font = lf.getTextButtonFont (button, row.buttonHeight);
        EXPECT_NEAR (font.getHeight(), row.fontHeight, 1e-5f);
        EXPECT_EQ (font.getTypefacePtr(), alertFont.getTypefacePtr());
    }

    // Whatever is asked for, the typeface is the embedded one.
    const auto typeface = lf.getTypefaceForFont (juce::Font (juce::FontOptions ("Serif", 30.0f, juce::Font::bold)));
    EXPECT_EQ (typeface, alertFont.getTypefacePtr());
}

TEST (MenuLookAndFeel, LabelKeepsItsHeightButIsDrawnInTheEmbeddedTypeface)
{
    MenuLookAndFeel lf;
    juce::LookAndFeel_V3 plain;

    auto drawLabel = [] (juce::LookAndFeel& drawWith, juce::Font font)
    {
        juce::Label label ("l", "Hamburgefonstiv");
        label.setFont (font);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setSize (200, 30);
        ScopedLookAndFeel scoped (label, drawWith);
        return render (200, 30, [&] (juce::Graphics& g)
                       { drawWith.drawLabel (g, label); });
    };

    juce::Label label;
    label.setFont (Fonts::defaultSans (20.0f));
    const auto font = lf.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
    EXPECT_EQ (font.getTypefacePtr(), lf.getAlertWindowFont().getTypefacePtr());

    // Drawn exactly as a label whose own font is Muli Light at 20, and not as
    // one in the framework's typeface.
    const auto drawn = drawLabel (lf, Fonts::defaultSans (20.0f));
    EXPECT_FALSE (isBlank (drawn));
    EXPECT_TRUE (samePixels (drawn, drawLabel (plain, lf.getAlertWindowFont().withHeight (20.0f))));
    EXPECT_FALSE (samePixels (drawn, drawLabel (plain, Fonts::defaultSans (20.0f))));
}

TEST (MenuLookAndFeel, CrossShapeIsCentredInATwoToOneBox)
{
    MenuLookAndFeel lf;
    const auto bounds = lf.getCrossShape (10.0f).getBounds();
    EXPECT_NEAR (bounds.getX(), 5.0f, 1e-3f);
    EXPECT_NEAR (bounds.getY(), 0.0f, 1e-3f);
    EXPECT_NEAR (bounds.getWidth(), 10.0f, 1e-3f);
    EXPECT_NEAR (bounds.getHeight(), 10.0f, 1e-3f);
}

//==============================================================================
TEST (MainContentComponent, InstallsTheLookAndFeelForTheDialogWithoutMakingItTheDefault)
{
    MainContentComponent content;
    auto* lf = content.lookAndFeel.get();
    ASSERT_NE (lf, nullptr);

    EXPECT_EQ (&content.getLookAndFeel(), lf);
    EXPECT_EQ (&content.dialog.getLookAndFeel(), lf);
    EXPECT_EQ (&content.dialog.presetsBox.getLookAndFeel(), lf);
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), lf);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 700, 600));

    // The dialog paints its background in the scheme's tree-view colour.
    const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff3f3f3fu);
    EXPECT_EQ (image.getPixelAt (200, 200).getARGB(), 0xff383838u) << "the log's background";

    // The button is measured with the button font of a 24-high button.
    auto& button = content.dialog.uninstallButton;
    EXPECT_EQ (button.getWidth(), juce::GlyphArrangement::getStringWidthInt (lf->getTextButtonFont (button, 24), button.getButtonText()) + 24);
}

TEST (MainContentComponent, DialogHeadingIsTheAlertWindowFontAt32Bold)
{
    MainContentComponent content;
    auto& log = content.dialog.logEditor;

    const auto heading = content.lookAndFeel->getAlertWindowFont().withHeight (32.0f).withStyle (juce::Font::bold);
    const auto word = log.getTextBounds ({ 0, 7 }).getBounds(); // "Welcome"
    EXPECT_NEAR (word.getWidth(), juce::GlyphArrangement::getStringWidth (heading, "Welcome"), 1.5);

    // Drawn in the embedded typeface, not in the framework's bold sans: Muli
    // has no bold face of its own, so the framework emboldens Muli Light,
    // which keeps the light face's advances but puts more ink on the page.
    const auto light = content.lookAndFeel->getAlertWindowFont().withHeight (32.0f);
    ASSERT_NE (heading.getTypefacePtr(), nullptr);
    EXPECT_EQ (heading.getTypefacePtr()->getName(), "Muli");
    EXPECT_NEAR (juce::GlyphArrangement::getStringWidth (heading, "Welcome"), juce::GlyphArrangement::getStringWidth (light, "Welcome"), 0.5);
    EXPECT_GT (std::abs (juce::GlyphArrangement::getStringWidth (heading, "Welcome") - juce::GlyphArrangement::getStringWidth (Fonts::defaultSans (32.0f, juce::Font::bold), "Welcome")), 3.0f);

    auto inkOf = [] (const juce::Font& font)
    {
        const auto image = render (200, 50, [&] (juce::Graphics& g)
                                   {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawSingleLineText ("Welcome", 5, 40); });

        double ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y).getFloatAlpha();

        return ink;
    };

    EXPECT_GT (inkOf (heading), 1.15 * inkOf (light));
}

//==============================================================================
struct ButtonBackground : testing::Test
{
    // Colour of the fill, sampled well inside the button.
    juce::Colour fillOf (juce::Button& button, juce::Colour background, bool over, bool down)
    {
        const auto image = render (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                                   { lf.drawButtonBackground (g, button, background, over, down); });
        return image.getPixelAt (button.getWidth() / 2, button.getHeight() / 2);
    }

    MenuLookAndFeel lf;
    const juce::Colour colour { accent };
};

TEST_F (ButtonBackground, FocusSaturatesEnabledHalvesAlphaHoverAndDownContrast)
{
    // Keyboard focus needs a window that has it; this one always does.
    FocusedWindow window;
    juce::TextButton button ("b");
    window.addAndMakeVisible (button);
    window.setBounds (0, 0, 60, 30);
    button.setBounds (0, 0, 40, 20);
    window.setVisible (true);
    window.addToDesktop (0);

    button.grabKeyboardFocus();
    ASSERT_TRUE (button.hasKeyboardFocus (true));

    const auto focusedColour = fillOf (button, colour, false, false);
    const auto focusedDisabled = [&]
    {
        button.setEnabled (false);
        auto c = fillOf (button, colour, false, false);
        button.setEnabled (true);
        return c;
    }();

    button.giveAwayKeyboardFocus();
    ASSERT_FALSE (button.hasKeyboardFocus (true));

    const auto unfocusedColour = fillOf (button, colour, false, false);

    expectColourNear (focusedColour, colour.withMultipliedSaturation (1.3f).withMultipliedAlpha (0.9f), 2);
    expectColourNear (unfocusedColour, colour.withMultipliedSaturation (0.9f).withMultipliedAlpha (0.9f), 2);
    EXPECT_GT (focusedColour.getSaturation(), unfocusedColour.getSaturation() + 0.1f);
    EXPECT_NEAR (focusedColour.getAlpha(), 230, 1);
    EXPECT_NEAR (focusedDisabled.getAlpha(), 128, 1);

    struct Row
    {
        bool enabled, over, down;
        float contrast;
    };
    const Row rows[] = {
        { true, false, false, 0.0f },
        { true, true, false, 0.1f },
        { true, false, true, 0.2f },
        { true, true, true, 0.2f },
        { false, false, false, 0.0f },
        { false, true, true, 0.2f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("enabled ") + (row.enabled ? "yes" : "no") + ", over " + (row.over ? "yes" : "no") + ", down " + (row.down ? "yes" : "no"));
        button.setEnabled (row.enabled);

        auto expected = colour.withMultipliedSaturation (0.9f).withMultipliedAlpha (row.enabled ? 0.9f : 0.5f);
        if (row.contrast > 0.0f)
            expected = expected.contrasting (row.contrast);

        expectColourNear (fillOf (button, colour, row.over, row.down), expected, 2);
    }
}

TEST_F (ButtonBackground, ATooSmallButtonGetsNone)
{
    struct Row
    {
        int width, height;
        bool drawn;
    };
    const Row rows[] = { { 1, 20, false }, { 20, 1, false }, { 1, 1, false }, { 0, 0, false }, { 2, 2, true }, { 20, 2, true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        juce::TextButton button;
        button.setSize (row.width, row.height);
        const auto image = render (20, 20, [&] (juce::Graphics& g)
                                   { lf.drawButtonBackground (g, button, colour, true, true); });
        EXPECT_EQ (! isBlank (image), row.drawn);
    }
}

TEST_F (ButtonBackground, CornersAreSquareOnConnectedSides)
{
    const int w = 40, h = 20;

    // The unrounded rectangle the background is cut from.
    const auto reference = render (w, h, [&] (juce::Graphics& g)
                                   {
                                       g.setColour (colour.withMultipliedSaturation (0.9f).withMultipliedAlpha (0.9f));
                                       g.fillRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f)); });
    const int square = reference.getPixelAt (0, 0).getAlpha();
    ASSERT_GT (square, 0);

    using B = juce::Button;
    struct Row
    {
        int edges;
        bool topLeft, topRight, bottomLeft, bottomRight; // square?
    };
    const Row rows[] = {
        { 0, false, false, false, false },
        { B::ConnectedOnLeft, true, false, true, false },
        { B::ConnectedOnRight, false, true, false, true },
        { B::ConnectedOnTop, true, true, false, false },
        { B::ConnectedOnBottom, false, false, true, true },
        { B::ConnectedOnLeft | B::ConnectedOnBottom, true, false, true, true },
        { B::ConnectedOnLeft | B::ConnectedOnRight | B::ConnectedOnTop | B::ConnectedOnBottom, true, true, true, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.edges);
        juce::TextButton button;
        button.setSize (w, h);
        button.setConnectedEdges (row.edges);
        const auto image = render (w, h, [&] (juce::Graphics& g)
                                   { lf.drawButtonBackground (g, button, colour, false, false); });

        const std::pair<juce::Point<int>, bool> corners[] = {
            { { 0, 0 }, row.topLeft }, { { w - 1, 0 }, row.topRight }, { { 0, h - 1 }, row.bottomLeft }, { { w - 1, h - 1 }, row.bottomRight }
        };
        for (const auto& [at, isSquare] : corners)
        {
            SCOPED_TRACE (at.toString().toStdString());
            const int alpha = image.getPixelAt (at.x, at.y).getAlpha();
            if (isSquare)
            {
                EXPECT_NEAR (alpha, square, 1);
            }
            else
            {
                EXPECT_LT (alpha, square - 5);
            }
        }
        EXPECT_NEAR (image.getPixelAt (w / 2, 0).getAlpha(), reference.getPixelAt (w / 2, 0).getAlpha(), 1) << "the straight top edge";
    }
}

//==============================================================================
struct ToggleButtonDrawing : testing::Test
{
    juce::Image paint (juce::ToggleButton& button, bool over, bool down = false)
    {
        return render (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                       { lf.drawToggleButton (g, button, over, down); });
    }

    static double animation (juce::ToggleButton& button) { return button.getProperties()["animation"]; }

    RecordingLookAndFeel lf;
};

TEST_F (ToggleButtonDrawing, AnimationStepsOncePerPaint)
{
    juce::ToggleButton button ("toggle");
    button.setSize (120, 20);
    ScopedLookAndFeel scoped (button, lf);

    EXPECT_FALSE (button.getProperties().contains ("animation"));

    const double expected[] = { 0.6, 0.84, 0.936, 0.936 * 0.7, 0.936 * 0.7 * 0.7, 0.936 * 0.7 * 0.7 * 0.7 };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        paint (button, i < 3);
        EXPECT_TRUE (button.getProperties()["animation"].isDouble());
        EXPECT_NEAR (animation (button), expected[i], 1e-5);
    }
}

TEST_F (ToggleButtonDrawing, TickBoxGrowsAroundItsCentreWhenHovered)
{
    struct Row
    {
        int height;
        bool over;
        float x, y, size;
    };
    // fontSize = min (0.75 height, 15), tickWidth = 1.2 fontSize, d = 2 x the hover value.
    const Row rows[] = {
        { 20, true, 4.8f, 1.8f, 18.0f + 2.4f },
        { 16, true, 4.8f, 1.8f, 14.4f + 2.4f },
        { 40, true, 4.8f, 1.8f, 18.0f + 2.4f },
        { 20, false, 6.0f, 3.0f, 18.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.height) + (row.over ? " hovered" : " not hovered"));
        juce::ToggleButton button ("toggle");
        button.setSize (120, row.height);
        button.setToggleState (true, juce::dontSendNotification);
        ScopedLookAndFeel scoped (button, lf);

        lf.calls.clear();
        paint (button, row.over, true);
        ASSERT_EQ (lf.calls.size(), 1u);
        const auto& call = lf.calls.front();
        EXPECT_NEAR (call.x, row.x, 1e-4f);
        EXPECT_NEAR (call.y, row.y, 1e-4f);
        EXPECT_NEAR (call.w, row.size, 1e-4f);
        EXPECT_NEAR (call.h, row.size, 1e-4f);
        EXPECT_TRUE (call.ticked);
        EXPECT_TRUE (call.enabled);
        EXPECT_EQ (call.over, row.over);
        EXPECT_TRUE (call.down);
    }
}

TEST_F (ToggleButtonDrawing, VeilOnlyWhileHovered)
{
    juce::ToggleButton button; // no text, not ticked
    button.setSize (120, 20);
    ScopedLookAndFeel scoped (button, lf);

    const auto first = paint (button, false);
    EXPECT_EQ (first.getPixelAt (100, 10).getAlpha(), 0);
    EXPECT_EQ (animation (button), 0.0);

    const auto hovered = paint (button, true); // value 0.6: alpha 0.03 x 1.2
    EXPECT_EQ (hovered.getPixelAt (100, 10).getARGB(), juce::Colours::white.withAlpha (0.036f).getARGB());
    EXPECT_GT (hovered.getPixelAt (100, 10).getAlpha(), 0);
}

TEST_F (ToggleButtonDrawing, TickColourAndTextOpacityFollowTheEnabledState)
{
    auto paintTicked = [&] (bool enabled)
    {
        juce::ToggleButton button ("Hamburgefonstiv");
        button.setSize (160, 20);
        button.setToggleState (true, juce::dontSendNotification);
        button.setEnabled (enabled);
        button.setColour (juce::ToggleButton::tickColourId, juce::Colours::red); // ignored
        ScopedLookAndFeel scoped (button, lf);
        return paint (button, false);
    };

    // Not hovered: the box is at (6, 3), 18 square, the tick's centre at (14, 13).
    const auto enabled = paintTicked (true);
    const auto disabled = paintTicked (false);
    EXPECT_EQ (enabled.getPixelAt (14, 13).getARGB(), accent);
    EXPECT_EQ (disabled.getPixelAt (14, 13).getARGB(), 0xff808080u);

    const juce::Rectangle<int> textArea (30, 0, 128, 20); // from (int) tickWidth + 12
    const int enabledText = maxAlpha (enabled, textArea);
    const int disabledText = maxAlpha (disabled, textArea);
    EXPECT_GT (enabledText, 150);
    EXPECT_NEAR (disabledText, enabledText * 0.5, 2);
    EXPECT_EQ (maxAlpha (enabled, { 0, 0, 3, 20 }), 0) << "nothing left of the box";
}

//==============================================================================
struct ProgressBarDrawing : testing::Test
{
    juce::Image paint (juce::uint32 counter, double progress, const juce::String& text, int height = 10)
    {
        lf.counter = counter;
        return render (width, juce::jmax (height, 10), [&] (juce::Graphics& g)
                       { lf.drawProgressBar (g, bar, width, height, progress, text); });
    }

    StoppedClockLookAndFeel lf;
    double value = 0.0;
    juce::ProgressBar bar { value };
    ScopedLookAndFeel scoped { bar, lf };
    const int width = 200;
};

TEST_F (ProgressBarDrawing, StripesMoveWithTheClock)
{
    const int height = 10, period = 40;

    for (juce::uint32 counter : { 1140u, 12345678u }) // positions 17 and 3
    {
        SCOPED_TRACE (counter);
        const auto image = paint (counter, 0.5, {});
        const int position = (int) ((counter / 20) % period);

        int checked = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width - 1; ++x) // the last column is never quite fully covered
            {
                // Each stripe runs from (x0, 0) down to (x0 - 20, 10) and is 20 wide.
                const double u = std::fmod (x + 0.5 + 2.0 * (y + 0.5) + position, (double) period);
                if (std::abs (u) < 2.0 || std::abs (u - 20.0) < 2.0 || std::abs (u - 40.0) < 2.0)
                    continue; // antialiased edge

                ++checked;
                ASSERT_EQ (image.getPixelAt (x, y).getARGB(), u < 20.0 ? accent : 0xff383838u) << x << ", " << y;
            }
        EXPECT_GT (checked, width * height / 2);
    }

    EXPECT_FALSE (samePixels (paint (1140, 0.5, {}), paint (1160, 0.5, {})));
    EXPECT_TRUE (samePixels (paint (1140, 0.5, {}), paint (1159, 0.5, {}))) << "one step per 20 ms";
    EXPECT_TRUE (samePixels (paint (1140, 0.5, {}), paint (1140 + 20 * period, 0.5, {}))) << "wraps after a period";
}

TEST_F (ProgressBarDrawing, ProgressAndTextChangeNothing)
{
    const auto reference = paint (5000, 0.5, {});
    EXPECT_TRUE (samePixels (reference, paint (5000, 0.0, {})));
    EXPECT_TRUE (samePixels (reference, paint (5000, 1.0, {})));
    EXPECT_TRUE (samePixels (reference, paint (5000, 1.0, "100%")));
    EXPECT_TRUE (samePixels (reference, paint (5000, -1.0, "Working")));
}

TEST_F (ProgressBarDrawing, AFlatBarDrawsNothing)
{
    for (int height : { 0, -3 })
    {
        SCOPED_TRACE (height);
        EXPECT_TRUE (isBlank (paint (5000, 0.5, {}, height)));
    }
}

//==============================================================================
TEST (MenuLookAndFeel, TreeViewBoxShowsTheFolderInItsMiddleHalf)
{
    MenuLookAndFeel lf;

    struct Row
    {
        juce::Rectangle<float> area;
    };
    const Row rows[] = { { { 0.0f, 0.0f, 64.0f, 64.0f } }, { { 12.0f, 20.0f, 40.0f, 40.0f } } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.area.toString().toStdString());
        auto paint = [&] (bool isOpen, bool isMouseOver)
        {
            return render (80, 80, [&] (juce::Graphics& g)
                           { lf.drawTreeviewPlusMinusBox (g, row.area, juce::Colours::red, isOpen, isMouseOver); });
        };

        const auto closed = paint (false, false);
        EXPECT_TRUE (samePixels (closed, paint (true, false)));
        EXPECT_TRUE (samePixels (closed, paint (true, true)));

        // Fitted into the middle half with the outline's proportions, centred.
        const auto middle = row.area.reduced (row.area.getWidth() * 0.25f, row.area.getHeight() * 0.25f);
        const auto drawn = drawnArea (closed);
        EXPECT_EQ (drawn.getX(), (int) middle.getX());
        EXPECT_EQ (drawn.getRight(), (int) middle.getRight());
        const float iconHeight = middle.getWidth() * 84.2f / 121.2f;
        EXPECT_NEAR (drawn.getY(), std::floor (middle.getCentreY() - iconHeight / 2), 1);
        EXPECT_NEAR (drawn.getBottom(), std::ceil (middle.getCentreY() + iconHeight / 2), 1);

        EXPECT_EQ (closed.getPixelAt ((int) middle.getCentreX(), (int) middle.getCentreY() + 2).getARGB(), 0x66ffffffu);

        for (int y = 0; y < closed.getHeight(); ++y)
            for (int x = 0; x < closed.getWidth(); ++x)
            {
                const auto c = closed.getPixelAt (x, y);
                if (c.getAlpha() == 0)
                    continue;
                ASSERT_LE (c.getAlpha(), 0x66) << x << ", " << y;
                ASSERT_GE (juce::jmin (c.getRed(), c.getGreen(), c.getBlue()), 250) << x << ", " << y << ": not white";
            }
    }
}

// The box is drawn as the base class draws it without focus, focused or not:
// its focus shows as the focus ring.
TEST (MenuLookAndFeel, ComboBoxLooksTheSameWithAndWithoutKeyboardFocus)
{
    MenuLookAndFeel lf;
    juce::LookAndFeel_V3 base;

    FocusedWindow window;
    juce::ComboBox box;
    window.addAndMakeVisible (box);
    window.setBounds (0, 0, 200, 40);
    box.setBounds (0, 0, 180, 24);
    window.setVisible (true);
    window.addToDesktop (0);

    const auto draw = [&box] (juce::LookAndFeel& l)
    {
        const int w = box.getWidth(), h = box.getHeight();
        return render (w, h, [&] (juce::Graphics& g)
                       { l.drawComboBox (g, w, h, false, w - h, 0, h, h, box); });
    };

    for (bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        box.setEnabled (enabled);
        box.giveAwayKeyboardFocus();
        const auto unfocused = draw (lf);
        EXPECT_TRUE (samePixels (unfocused, draw (base)));

        box.setEnabled (true);
        box.grabKeyboardFocus();
        ASSERT_TRUE (box.hasKeyboardFocus (false));
        box.setEnabled (enabled);
        if (enabled)
        {
            EXPECT_FALSE (samePixels (draw (base), unfocused)) << "the base class draws focus; this test would see it";
        }
        EXPECT_TRUE (samePixels (draw (lf), unfocused));
    }
}

// The ring is an outline of the accent colour just outside the control,
// drawn while the nearest parent (or the control) that says so says it is
// shown; the outline lets clicks through.
TEST (MenuLookAndFeel, FocusRingIsAnAccentOutlineWhereAParentShowsIt)
{
    MenuLookAndFeel lf;
    FocusedWindow window;
    juce::Component container, control;
    window.addAndMakeVisible (container);
    container.addAndMakeVisible (control);
    window.setBounds (0, 0, 200, 100);
    container.setBounds (0, 0, 200, 100);
    control.setBounds (40, 30, 100, 24);
    window.setVisible (true);
    window.addToDesktop (0);
    ScopedLookAndFeel scoped (window, lf);

    auto outline = lf.createFocusOutlineForComponent (control);
    outline->setOwner (&control);
    ASSERT_EQ (container.getNumChildComponents(), 2);
    auto* ring = container.getChildComponent (1);
    EXPECT_EQ (ring->getBounds(), control.getBounds().expanded (MenuLookAndFeel::focusRingMargin));
    bool clicks = true, childClicks = true;
    ring->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    const auto picture = [&container]
    { return container.createComponentSnapshot (container.getLocalBounds(), true, 1.0f); };

    EXPECT_EQ (maxAlpha (picture(), container.getLocalBounds()), 0) << "no parent has said";

    MenuLookAndFeel::setFocusRingShown (window, true);
    auto shown = picture();
    const juce::Colour ringColour (accent);
    EXPECT_EQ (shown.getPixelAt (38, 42), ringColour) << "left side, 2 outside";
    EXPECT_EQ (shown.getPixelAt (90, 56), ringColour) << "bottom side, 2 outside";
    EXPECT_EQ (shown.getPixelAt (141, 42), ringColour) << "right side, 2 outside";
    EXPECT_EQ (shown.getPixelAt (39, 42).getAlpha(), 0) << "the gap of 1 next to the control";
    EXPECT_EQ (shown.getPixelAt (140, 42).getAlpha(), 0) << "the gap of 1 next to the control";
    EXPECT_EQ (maxAlpha (shown, control.getBounds()), 0) << "nothing over the control";
    EXPECT_EQ (maxAlpha (shown, container.getLocalBounds().withTrimmedTop (60)), 0) << "nothing farther out";

    MenuLookAndFeel::setFocusRingShown (container, false);
    EXPECT_EQ (maxAlpha (picture(), container.getLocalBounds()), 0) << "the nearest parent says not";
    EXPECT_FALSE (MenuLookAndFeel::isFocusRingShown (control));
    MenuLookAndFeel::setFocusRingShown (control, true);
    EXPECT_TRUE (MenuLookAndFeel::isFocusRingShown (control));
}
