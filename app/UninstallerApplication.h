#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class UninstallerApplication : public juce::JUCEApplication
{
public:
    UninstallerApplication() = default;

    const juce::String getApplicationName() override { return "Uninstaller"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& /*commandLine*/) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& /*commandLine*/) override {}
    void systemRequestedQuit() override;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
