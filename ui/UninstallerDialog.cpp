#include "UninstallerDialog.h"
#include "RemovalCommand.h"
#include "payloads/FolderPayloads.h"
#include "payloads/PluginPayloads.h"
#include "style/Fonts.h"
#include <stdexcept>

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
    payloads.clear();

    payloads.add (new AaxNewPayload());
    payloads.add (new AuNewPayload());
    payloads.add (new Vst2NewPayload());
    payloads.add (new Vst3Payload());
    payloads.add (new CommonNewPayload());

    if (presetsBox.getSelectedId() == 2)
        payloads.add (new LocalNewPayload());

    for (auto* payload : payloads)
    {
        payload->collectFiles();
        payload->collectPackages();
    }

    juce::StringArray allPaths, allPackages;

    for (auto* payload : payloads)
    {
        for (auto& path : payload->files)
            allPaths.add (path);

        allPackages.addArray (payload->packages);
    }

    const auto scriptBody = composeScriptBody (allPaths, allPackages);

    if (scriptBody.isEmpty())
    {
        logEditor.clear();
        logEditor.setFont (Fonts::defaultSans()); // the body font, which the welcome text left for new text before
        logEditor.insertTextAtCaret ("Could not find any components to uninstall, so I guess everything is in order.");
    }
    else
    {
        // The outcome is judged by verifying every payload afterwards, not by
        // the exit status: a cancelled prompt and a failed removal look alike.
        runPrivilegedCommand (composeCommand (scriptBody));

        logEditor.clear();
        logEditor.setFont (Fonts::defaultSans());

        bool allRemoved = true;

        for (auto* payload : payloads)
        {
            allRemoved = payload->verifyRemoval() && allRemoved;
            logEditor.insertTextAtCaret (payload->report);
        }

        const juce::String rule = juce::String::repeatedString ("#", 43);

        if (allRemoved)
            logEditor.insertTextAtCaret (rule + "\r\n\r\nHoorraah! All components were uninstalled succesfully!\r\n\r\n\r\n");
        else
            logEditor.insertTextAtCaret (rule + "\r\n\r\nThere was errors in uninstallation!\r\nPlease check the log above for more information.\r\n\r\n\r\n");
    }

    uninstallButton.setButtonText ("close");
    uninstallDone = true;
    resized();
}
