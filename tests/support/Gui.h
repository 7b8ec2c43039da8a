#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for tests of components: the message loop, windows that record
// close requests, and windows that always have the keyboard focus.
namespace testsupport
{

// Why a test that needs a screen cannot run here, or nothing when it can.
// Without an X display (a shell over ssh, say) JUCE has no screen, and a
// popup menu, which places itself on one, crashes.
inline juce::String whyNoScreen()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "skipped: it needs a screen and there is none (no X display; scripts/with-display.sh gives it one)";
    return {};
}

// The first statement of a test that needs a screen.
#define TESTSUPPORT_SKIP_WITHOUT_SCREEN()                                    \
    if (const auto whyNot = testsupport::whyNoScreen(); whyNot.isNotEmpty()) \
    GTEST_SKIP() << whyNot

// Runs the message loop until the condition holds; false if it still does
// not after the given time (a minute by default).
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

// Records a close request instead of quitting the test process.
struct RecordingWindow : juce::DocumentWindow
{
    RecordingWindow()
        : DocumentWindow ("test", juce::Colours::black, allButtons, false) {}
    void closeButtonPressed() override { ++closeRequests; }
    int closeRequests = 0;
};

// A desktop window without a native one behind it, and always focused.
// Components have accessibility handlers only in a window with a native
// handle; a made-up one serves, as long as nothing passes it to the
// platform (no mouse cursor is shown, which would be).
struct FocusedPeer : juce::ComponentPeer
{
    FocusedPeer (juce::Component& c, int flags, void* madeUpHandle = nullptr)
        : ComponentPeer (c, flags), handle (madeUpHandle) {}

    void* getNativeHandle() const override { return handle; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    juce::Rectangle<int> localToGlobal (const juce::Rectangle<int>& r) override { return r + bounds.getPosition(); }
    juce::Rectangle<int> globalToLocal (const juce::Rectangle<int>& r) override { return r - bounds.getPosition(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    bool isShowing() const override { return true; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

    juce::Rectangle<int> bounds;
    void* handle;
};

// A component on the desktop through a focused peer; with accessibility,
// its peer has a made-up native handle.
struct FocusedWindow : juce::Component
{
    explicit FocusedWindow (bool withAccessibility = false)
        : accessible (withAccessibility) {}
    ~FocusedWindow() override { removeFromDesktop(); }
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new FocusedPeer (*this, styleFlags, accessible ? this : nullptr); }
    const bool accessible;
};

// A window as the application's is, on a focused peer: shown, it takes the
// keyboard focus itself, and it records close requests. Keys and clicks go
// in through its peer, as the platform's would.
struct FocusedRecordingWindow : RecordingWindow
{
    explicit FocusedRecordingWindow (juce::Component& content)
    {
        setDropShadowEnabled (false); // the shadow would be windows of the display's own
        setContentNonOwned (&content, true);
        addToDesktop();
        setVisible (true);
    }

    ~FocusedRecordingWindow() override
    {
        clearContentComponent();
        removeFromDesktop();
    }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new FocusedPeer (*this, styleFlags); }

    // A key going down, pressed and going up, as the platform hands it on.
    void pressKey (const juce::KeyPress& key)
    {
        getPeer()->handleKeyUpOrDown (true);
        getPeer()->handleKeyPress (key);
        getPeer()->handleKeyUpOrDown (false);
    }

    // A left click at a point of the component, where the mouse cursor is
    // the normal one: a cursor of another shape would be shown in the native
    // window, which this peer has not.
    void click (juce::Component& c, juce::Point<int> point)
    {
        const auto at = getLocalPoint (&c, point).toFloat();
        const auto time = juce::Time::getCurrentTime().toMilliseconds();
        auto& peer = *getPeer();
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 50);
    }
};
} // namespace testsupport
