#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The program's look-and-feel: a dark colour scheme, every font made from the
// embedded Muli Light typeface, and its own drawing of button backgrounds,
// toggle buttons, tick boxes, progress bars and tree-view open/close boxes.
// Installed on the window's content component, never as the default.
class MenuLookAndFeel : public juce::LookAndFeel_V3
{
public:
    MenuLookAndFeel();
    ~MenuLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Path getCrossShape (float height) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;

    juce::Font getAlertWindowFont() override;

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress, const juce::String& textToShow) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;

    juce::Font getLabelFont (juce::Label&) override;

    // Drawn the same with and without keyboard focus: focus shows as the
    // focus ring below, and only while the keyboard is in use.
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    // The focus ring: a rounded line in the accent colour just outside the
    // focused control (one that has setHasFocusOutline). It is drawn only
    // while the control, or one of its parents, says that the keyboard is
    // in use; otherwise the outline is there but transparent. Whoever changes
    // that repaints the control's surroundings.
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component&) override;
    static void setFocusRingShown (juce::Component& container, bool shown);
    static bool isFocusRingShown (const juce::Component& focused);

    // How far the ring reaches outside the control, and how thick it is.
    static constexpr int focusRingMargin = 3;
    static constexpr float focusRingThickness = 2.0f;

protected:
    // The clock that moves the progress bar's stripes; tests replace it.
    virtual juce::uint32 getMillisecondCounter() const;

private:
    juce::Font fontWithHeight (float height) const;

    // Declared in this order so that customFont goes first.
    std::unique_ptr<juce::Drawable> folderIcon;
    std::unique_ptr<juce::Font> customFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuLookAndFeel)
};
