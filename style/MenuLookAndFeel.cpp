#include "MenuLookAndFeel.h"
#include "FolderIcon.h"
#include "Fonts.h"
#include "UninstallerAssets.h"

namespace
{
const juce::Colour accent { 0xff75a8bd };

const juce::Identifier& animationProperty()
{
    static const juce::Identifier id { "animation" };
    return id;
}

const juce::Identifier& focusRingProperty()
{
    static const juce::Identifier id { "focusRingShown" };
    return id;
}

// Where the focus ring goes and how it looks. The outline that the framework
// makes from it follows the control and sits above it in its parent, and
// lets every click through.
class FocusRing final : public juce::FocusOutline::OutlineWindowProperties
{
public:
    explicit FocusRing (juce::Component& focused)
        : control (&focused) {}

    juce::Rectangle<int> getOutlineBounds (juce::Component& focused) override
    {
        return focused.getScreenBounds().expanded (MenuLookAndFeel::focusRingMargin);
    }

    void drawOutline (juce::Graphics& g, int width, int height) override
    {
        if (control == nullptr || ! MenuLookAndFeel::isFocusRingShown (*control))
            return;

        const auto half = MenuLookAndFeel::focusRingThickness / 2.0f;
        g.setColour (accent);
        g.drawRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (half), 3.0f, MenuLookAndFeel::focusRingThickness);
    }

private:
    juce::Component::SafePointer<juce::Component> control;
};

std::unique_ptr<juce::Font> makeEmbeddedFont()
{
    // The whole embedded file, padding included, goes to the loader.
    auto typeface = juce::Typeface::createSystemTypefaceFor (UninstallerAssets::MuliLight_ttf,
                                                             (size_t) UninstallerAssets::MuliLight_ttfSize);

    // Refused font data leaves the text in the framework's default typeface
    // rather than in none.
    if (typeface == nullptr || typeface->getName().isEmpty())
    {
        jassertfalse;
        return std::make_unique<juce::Font> (Fonts::defaultSans());
    }

    return std::make_unique<juce::Font> (Fonts::fromTypeface (typeface));
}
} // namespace

MenuLookAndFeel::MenuLookAndFeel()
{
    customFont = makeEmbeddedFont();

    const auto text = juce::Colours::white.interpolatedWith (juce::Colour (0xff5e5f5f), 0.05f);
    const juce::Colour darkBackground (0xff383838);
    const juce::Colour treeBackground (0xff3f3f3f);

    setColour (juce::TextEditor::backgroundColourId, darkBackground);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::highlightColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x19));
    setColour (juce::TextEditor::highlightedTextColourId, text);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);

    setColour (juce::Label::textColourId, text);

    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5e5f5f));
    setColour (juce::TextButton::buttonOnColourId, accent);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, text);

    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, accent);

    setColour (juce::ProgressBar::backgroundColourId, darkBackground);
    setColour (juce::ProgressBar::foregroundColourId, accent);

    setColour (juce::TreeView::backgroundColourId, treeBackground);
    setColour (juce::TreeView::selectedItemBackgroundColourId, accent);
    setColour (juce::TreeView::oddItemsColourId, treeBackground.withAlpha ((juce::uint8) 0));
    setColour (juce::TreeView::evenItemsColourId, treeBackground.withAlpha ((juce::uint8) 0));

    setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
}

MenuLookAndFeel::~MenuLookAndFeel() = default;

juce::Font MenuLookAndFeel::fontWithHeight (float height) const
{
    juce::Font font (*customFont);
    font.setHeight (height);
    return font;
}

juce::Typeface::Ptr MenuLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return fontWithHeight (15.0f).getTypefacePtr();
}

juce::Path MenuLookAndFeel::getCrossShape (float height)
{
    juce::Path path;
    path.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.05f);
    path.addLineSegment ({ 0.0f, 1.0f, 1.0f, 0.0f }, 0.05f);
    path.scaleToFit (0.0f, 0.0f, height * 2.0f, height, true);
    return path;
}

void MenuLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool isMouseOverButton, bool isButtonDown)
{
    auto base = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                    .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);

    if (isButtonDown || isMouseOverButton)
        base = base.contrasting (isButtonDown ? 0.2f : 0.1f);

    const auto width = (float) button.getWidth() - 1.0f;
    const auto height = (float) button.getHeight() - 1.0f;

    if (width <= 0.0f || height <= 0.0f)
        return;

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    juce::Path path;
    path.addRoundedRectangle (0.5f, 0.5f, width, height, 1.0f, 1.0f, ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    g.setColour (base);
    g.fillPath (path);
}

juce::Font MenuLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return fontWithHeight (juce::jmin (15.0f, (float) buttonHeight * 0.6f));
}

void MenuLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    // The hover veil eases towards its target by one step per paint; nothing
    // here asks for a repaint, so it moves only as often as the button is drawn.
    auto& properties = button.getProperties();
    if (! properties.contains (animationProperty()))
        properties.set (animationProperty(), 0.0);

    const float k = isMouseOverButton ? 0.6f : 0.3f;
    const float target = isMouseOverButton ? 1.0f : 0.0f;
    const float value = (1.0f - k) * (float) (double) properties[animationProperty()] + k * target;
    properties.set (animationProperty(), (double) value);

    const float d = 2.0f * value;
    g.setColour (juce::Colours::white.withAlpha (0.03f * d));
    g.fillRect (0, 0, button.getWidth(), button.getHeight());

    const float fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    const float tickWidth = fontSize * 1.2f;

    drawTickBox (g, button, 6.0f - d, 3.0f - d, tickWidth + 2.0f * d, tickWidth + 2.0f * d, button.getToggleState(), button.isEnabled(), isMouseOverButton, isButtonDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontWithHeight (fontSize));

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    const int textX = (int) tickWidth + 12;
    g.drawFittedText (button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(), juce::Justification::centredLeft, 10);
}

void MenuLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled, bool, bool)
{
    // Drawn in a 9 x 9 design square; the colours are this look-and-feel's
    // own, whatever the button has set on itself.
    const auto transform = juce::AffineTransform::scale (w / 9.0f, h / 9.0f).translated (x, y);

    juce::Path box;
    box.addRoundedRectangle (1.0f, 2.0f, 6.0f, 6.0f, 0.1f, 0.1f, true, true, true, true);
    g.setColour (findColour (juce::ToggleButton::textColourId));
    g.strokePath (box, juce::PathStrokeType (0.5f), transform);

    if (ticked)
    {
        juce::Path tick;
        tick.addQuadrilateral (2.7f, 6.3f, 2.7f, 3.7f, 5.3f, 3.7f, 5.3f, 6.3f);
        g.setColour (isEnabled ? findColour (juce::ToggleButton::tickColourId) : juce::Colours::grey);
        g.fillPath (tick, transform);
    }
}

juce::Font MenuLookAndFeel::getAlertWindowFont()
{
    return fontWithHeight (15.0f);
}

juce::uint32 MenuLookAndFeel::getMillisecondCounter() const
{
    return juce::Time::getMillisecondCounter();
}

void MenuLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double, const juce::String&)
{
    // The stripes' period is a multiple of the height: a flat bar has none.
    if (height <= 0)
        return;

    g.fillAll (bar.findColour (juce::ProgressBar::backgroundColourId));
    g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));

    const int period = 4 * height;
    const int position = (int) ((getMillisecondCounter() / 20) % (juce::uint32) period);
    const int halfPeriod = period / 2;

    juce::Path stripes;
    for (int x = -position; x < width + period; x += period)
        stripes.addQuadrilateral ((float) x, 0.0f, (float) (x + halfPeriod), 0.0f, (float) x, (float) height, (float) (x - halfPeriod), (float) height);

    g.fillPath (stripes);
}

void MenuLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour, bool, bool)
{
    if (folderIcon == nullptr)
        folderIcon = createFolderIcon();

    if (folderIcon == nullptr)
        return;

    const juce::Rectangle<float> target (area.getX() + area.getWidth() * 0.25f, area.getY() + area.getHeight() * 0.25f, area.getWidth() * 0.5f, area.getHeight() * 0.5f);
    folderIcon->drawWithin (g, target, juce::RectanglePlacement::centred, 1.0f);
}

juce::Font MenuLookAndFeel::getLabelFont (juce::Label& label)
{
    return fontWithHeight (label.getFont().getHeight());
}

void MenuLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // The base class's drawing without its focused outline.
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0, 0, width, height);

    const auto x = (float) buttonX, y = (float) buttonY, w = (float) buttonW, h = (float) buttonH;
    const float arrowX = 0.3f, arrowH = 0.2f;

    juce::Path arrows;
    arrows.addTriangle (x + w * 0.5f, y + h * (0.45f - arrowH), x + w * (1.0f - arrowX), y + h * 0.45f, x + w * arrowX, y + h * 0.45f);
    arrows.addTriangle (x + w * 0.5f, y + h * (0.55f + arrowH), x + w * (1.0f - arrowX), y + h * 0.55f, x + w * arrowX, y + h * 0.55f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrows);
}

std::unique_ptr<juce::FocusOutline> MenuLookAndFeel::createFocusOutlineForComponent (juce::Component& focused)
{
    return std::make_unique<juce::FocusOutline> (std::make_unique<FocusRing> (focused));
}

void MenuLookAndFeel::setFocusRingShown (juce::Component& container, bool shown)
{
    container.getProperties().set (focusRingProperty(), shown);
}

bool MenuLookAndFeel::isFocusRingShown (const juce::Component& focused)
{
    for (auto* c = &focused; c != nullptr; c = c->getParentComponent())
        if (auto* shown = c->getProperties().getVarPointer (focusRingProperty()))
            return (bool) *shown;

    return false;
}
