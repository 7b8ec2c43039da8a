#pragma once

#include "payloads/Payload.h"
#include "uninstall/UninstallRun.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The program's only screen: the log, the preset question and the one button
// that first runs the uninstall and afterwards, reading "close", ends the program.
class UninstallerDialog : public juce::Component
    , public juce::Button::Listener
{
public:
    UninstallerDialog();
    ~UninstallerDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void runUninstall();

    // Declared first: the run's payloads outlive nothing else in the dialog.
    juce::OwnedArray<Payload> payloads;

    bool uninstallDone = false;
    juce::TextEditor logEditor;
    juce::TextButton uninstallButton { "Uninstall narvo and all of its components" };
    juce::Label presetsLabel { "presetsLabel", "What do you want to do with possible user presets?" };
    juce::ComboBox presetsBox { "presetsBox" };

    // How the run's privileged script is run: through osascript, with the
    // system's administrator prompt.
    UninstallRun::ScriptRunner runScript;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UninstallerDialog)
};
