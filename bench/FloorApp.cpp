// The framework's floor for the start-up figures: a window of the same size
// as the uninstaller's, with the same four widgets and the same texts, in the
// framework's default look-and-feel, and no logic of its own.

#include "BareWindowApplication.h"
#include "style/Fonts.h"

namespace
{
class FloorContent : public juce::Component
{
public:
    FloorContent()
    {
        addAndMakeVisible (logEditor);
        logEditor.setMultiLine (true, true);
        logEditor.setReadOnly (true);
        logEditor.setFont (Fonts::defaultSans (32.0f, juce::Font::bold));
        logEditor.insertTextAtCaret ("Welcome to the narvo audio processor uninstaller.\r\n\r\n");
        logEditor.setFont (Fonts::defaultSans());
        logEditor.insertTextAtCaret ("This program will uninstall all binaries and files installed by the narvo package.\r\n\r\n");

        addAndMakeVisible (presetsLabel);

        addAndMakeVisible (presetsBox);
        presetsBox.addItem ("Don't do anything, you need to remove them manually", 1);
        presetsBox.addItem ("Delete them", 2);
        presetsBox.setSelectedId (1);

        addAndMakeVisible (uninstallButton);

        logEditor.setBounds (10, 10, 680, 478);
        presetsLabel.setBounds (10, 498, 680, 24);
        presetsBox.setBounds (10, 522, 680, 24);
        uninstallButton.setBounds (390, 566, 300, 24);

        setSize (700, 600);
    }

private:
    juce::TextEditor logEditor;
    juce::Label presetsLabel { "presetsLabel", "What do you want to do with possible user presets?" };
    juce::ComboBox presetsBox { "presetsBox" };
    juce::TextButton uninstallButton { "Uninstall narvo and all of its components" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloorContent)
};

struct FloorApplication : BareWindowApplication<FloorContent>
{
    FloorApplication()
        : BareWindowApplication ("Floor") {}
};
} // namespace

START_JUCE_APPLICATION (FloorApplication)
