#include "UninstallerDialog.h"

UninstallerDialog::UninstallerDialog()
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

        logEditor.setFont (juce::Font());
        logEditor.insertTextAtCaret ("This program will uninstall all binaries and files installed by the narvo package.\r\n\r\n");

        logEditor.setCaretPosition (0);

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
        runUninstall();
        return;
    }

    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        window->closeButtonPressed();
}

void UninstallerDialog::runUninstall()
{
    uninstallButton.setButtonText ("close");
    uninstallDone = true;
    resized();
}
