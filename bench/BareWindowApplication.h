#pragma once

// The application and window that the benchmarks' floor apps share: one
// DocumentWindow built as the uninstaller builds its own (native title bar,
// all buttons, content owned, centred), holding the given content.

#include <juce_gui_basics/juce_gui_basics.h>

template <typename Content>
class BareWindowApplication : public juce::JUCEApplication
{
public:
    explicit BareWindowApplication (const char* applicationName)
        : name (applicationName)
    {
    }

    const juce::String getApplicationName() override { return name; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override { mainWindow = nullptr; }

private:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& windowName)
            : DocumentWindow (windowName, juce::Colours::lightgrey, DocumentWindow::allButtons, true)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new Content(), true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    juce::String name;
    std::unique_ptr<MainWindow> mainWindow;
};
