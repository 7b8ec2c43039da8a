#include "UninstallerDialog.h"
#include "style/Fonts.h"
#include "uninstall/RemovalCommand.h"
#include "uninstall/UninstallRun.h"
#include <stdexcept>

UninstallerDialog::UninstallerDialog()
    : runScript ([] (const juce::String& script) { runPrivilegedCommand (composeCommand (script)); })
{
    addAndMakeVisible (uninstallButton);
    uninstallButton.addListener (this);

    addAndMakeVisible (logEditor);
    logEditor.setMultiLine (true, true);
    logEditor.setReadOnly (true);

    addAndMakeVisible (presetsBox);
    addAndMakeVisible (presetsLabel);

    presetsBox.setEditableText (false);
    presetsBox.addItem ("Don't do anything, you need to remove them manually", 1);
    presetsBox.addItem ("Delete them", 2);
    presetsBox.setSelectedId (1);
}

UninstallerDialog::~UninstallerDialog()
{
    uninstallButton.removeListener (this);
}

void UninstallerDialog::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::TreeView::backgroundColourId));
}

void UninstallerDialog::resized()
{
    auto area = getLocalBounds().reduced (10);

    uninstallButton.changeWidthToFitText (24);
    auto buttonRow = area.removeFromBottom (24);
    uninstallButton.setBounds (buttonRow.removeFromRight (uninstallButton.getWidth()));

    area.removeFromBottom (10);

    if (uninstallDone)
    {
        presetsBox.setVisible (false);
        presetsLabel.setVisible (false);
    }
    else
    {
        // Every layout pass in the ready state starts the welcome text afresh,
        // so it never shows twice.
        logEditor.clear();

        auto headingFont = getLookAndFeel().getAlertWindowFont().withHeight (32.0f).withStyle (juce::Font::bold);
        logEditor.setFont (headingFont);
        logEditor.insertTextAtCaret ("Welcome to the narvo audio processor uninstaller.\r\n\r\n");

        logEditor.setFont (Fonts::defaultSans());
        logEditor.insertTextAtCaret ("This program will uninstall all binaries and files installed by the narvo package.\r\n\r\n");

        logEditor.setCaretPosition (0);

        // The editor lays out its first line in the font it would give
        // new text, so that font must be the heading's, or the heading's top
        // is cut off. Whatever is added later sets its own font first.
        logEditor.setFont (headingFont);

        area.removeFromBottom (10);
        presetsBox.setBounds (area.removeFromBottom (24));
        presetsLabel.setBounds (area.removeFromBottom (24));
        area.removeFromBottom (10);
    }

    logEditor.setBounds (area);
}

void UninstallerDialog::buttonClicked (juce::Button* button)
{
    if (button != &uninstallButton)
        return;

    if (! uninstallDone)
    {
        // A receipt query that cannot start its process throws. The run then
        // stops where it was and stays in the ready state, so that a second
        // press tries again; what went wrong is said in the log.
        try
        {
            runUninstall();
        }
        catch (const std::exception& error)
        {
            // In the body font, leaving the first line's font current (see resized).
            const auto firstLineFont = logEditor.getFont();
            logEditor.moveCaretToEnd();
            logEditor.setFont (Fonts::defaultSans());
            logEditor.insertTextAtCaret ("The uninstall stopped because of an error: " + juce::String (error.what()) + "\r\n"
                                         + "Press the button to try again.\r\n");
            logEditor.setFont (firstLineFont);
        }

        return;
    }

    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        window->closeButtonPressed();
}

void UninstallerDialog::runUninstall()
{
    UninstallRun::makeStandardPayloads (payloads, presetsBox.getSelectedId() == 2);

    UninstallRun run (payloads);
    run.collect();

    if (run.foundNothing())
    {
        logEditor.clear();
        logEditor.setFont (Fonts::defaultSans()); // the body font, which the welcome text left for new text before
        logEditor.insertTextAtCaret (UninstallRun::nothingFoundText);
    }
    else
    {
        // The outcome is judged by verifying every payload afterwards, not by
        // the exit status: a cancelled prompt and a failed removal look alike.
        if (const auto script = run.getScript(); script.isNotEmpty())
            runScript (script);

        logEditor.clear();
        logEditor.setFont (Fonts::defaultSans());
        run.verify ([this] (const juce::String& text) { logEditor.insertTextAtCaret (text); });
    }

    uninstallButton.setButtonText ("close");
    uninstallDone = true;
    resized();
}
