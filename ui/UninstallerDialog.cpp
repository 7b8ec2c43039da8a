#include "UninstallerDialog.h"
#include "style/Fonts.h"
#include "uninstall/RemovalCommand.h"
#include "uninstall/UninstallRun.h"
#include <exception>

// The run's own thread: it drives the model and hands each step to the
// message thread, where the dialog shows it. The steps reach a dialog only
// while it exists; one never outlives its dialog anyway, whose destructor
// waits for it.
class UninstallerDialog::RunThread : public juce::Thread
{
public:
    explicit RunThread (UninstallerDialog& owner)
        : juce::Thread ("Uninstall run")
        , dialog (&owner)
        , uninstallRun (owner.payloads)
        , runScript (owner.runScript)
    {
    }

    // Never stopped halfway: once removal has started, the privileged
    // command ends by itself, and the run with it.
    ~RunThread() override { waitForThreadToExit (-1); }

    bool cancel() { return uninstallRun.cancel(); }

    void run() override
    {
        const UninstallRun::TextSink showText = [this] (const juce::String& text)
        {
            post (&UninstallerDialog::appendToLog, text);
        };

        const UninstallRun::LogStart startLog = [this]
        {
            post (&UninstallerDialog::startLog);
        };

        // A receipt query that cannot start its process throws; the run
        // stops where it was and the dialog says why.
        try
        {
            uninstallRun.perform (runScript, showText, startLog);
            post (uninstallRun.wasCancelled() ? &UninstallerDialog::showCancelled : &UninstallerDialog::showFinished);
        }
        catch (const std::exception& error)
        {
            post (&UninstallerDialog::showError, juce::String (error.what()));
        }
    }

private:
    // Calls the step on the message thread, if the dialog is still there.
    template <typename... Args>
    void post (void (UninstallerDialog::*step) (const Args&...), const Args&... args)
    {
        juce::MessageManager::callAsync ([target = dialog, step, args...]
                                         {
            if (auto* d = target.getComponent())
                (d->*step) (args...); });
    }

    const juce::Component::SafePointer<UninstallerDialog> dialog;
    UninstallRun uninstallRun;
    const UninstallRun::ScriptRunner runScript;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RunThread)
};

UninstallerDialog::UninstallerDialog()
    : runScript ([] (const juce::String& script)
                 { return runPrivilegedCommand (composeCommand (script)); })
{
    addAndMakeVisible (uninstallButton);
    uninstallButton.addListener (this);
    uninstallButton.addMouseListener (this, false);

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
    // With nobody left to see its report, a run that has not yet begun to
    // remove anything starts nothing more.
    cancelRun();
    runThread.reset();
    uninstallButton.removeMouseListener (this);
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
        if (logShowsWelcome && ! isRunning())
            writeWelcome();

        area.removeFromBottom (10);
        presetsBox.setBounds (area.removeFromBottom (24));
        presetsLabel.setBounds (area.removeFromBottom (24));
        area.removeFromBottom (10);
    }

    logEditor.setBounds (area);
}

void UninstallerDialog::writeWelcome()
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
}

void UninstallerDialog::buttonClicked (juce::Button* button)
{
    if (button != &uninstallButton || isRunning())
        return;

    if (! uninstallDone)
    {
        runUninstall();
        return;
    }

    if (isPressedBeforeCloseIsArmed())
        return;

    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        window->closeButtonPressed();
}

void UninstallerDialog::mouseDown (const juce::MouseEvent& event)
{
    // When the press is handled, not the event's own time: that comes from
    // the X server's clock on Linux, with an offset of its own. The message
    // thread is never held up for long, and the order in which it handles
    // presses and state changes is the order that counts.
    if (event.eventComponent == &uninstallButton)
    {
        buttonPressedAt = juce::Time::getMillisecondCounter();
        buttonPressPending = true;
    }
}

void UninstallerDialog::mouseUp (const juce::MouseEvent& event)
{
    // The button's own mouseUp, which clicks it, comes before this one.
    if (event.eventComponent == &uninstallButton)
        buttonPressPending = false;
}

bool UninstallerDialog::isPressedBeforeCloseIsArmed() const
{
    // A mouse click counts from its press; one from the keyboard or from the
    // program from now.
    const auto pressedAt = buttonPressPending ? buttonPressedAt : juce::Time::getMillisecondCounter();
    return closeArmedAt != 0 && (juce::int32) (pressedAt - closeArmedAt) < 0;
}

void UninstallerDialog::runUninstall()
{
    if (isRunning())
        return;

    UninstallRun::makeStandardPayloads (payloads, presetsBox.getSelectedId() == 2);
    uninstallButton.setEnabled (false);

    runThread = std::make_unique<RunThread> (*this);

    if (! runThread->startThread())
    {
        runThread.reset();
        showError ("the run's thread could not start");
    }
}

bool UninstallerDialog::cancelRun()
{
    return runThread == nullptr || runThread->cancel();
}

void UninstallerDialog::startLog()
{
    logShowsWelcome = false;
    logEditor.clear();
    logEditor.setFont (Fonts::defaultSans()); // the body font, which the welcome text left for new text before
}

void UninstallerDialog::appendToLog (const juce::String& text)
{
    // The log answers clicks while the run writes into it: text goes at the
    // end, never at a caret or over a selection someone has made meanwhile.
    logEditor.moveCaretToEnd();
    logEditor.insertTextAtCaret (text);
}

void UninstallerDialog::showFinished()
{
    uninstallButton.setButtonText ("close");
    uninstallDone = true;
    resized();

    closeArmedAt = juce::Time::getMillisecondCounter() + (juce::uint32) juce::MouseEvent::getDoubleClickTimeout();
    endRun();
}

void UninstallerDialog::showCancelled()
{
    // Nothing was removed and nothing was reported: the dialog stays as it
    // was before the press.
    endRun();
}

void UninstallerDialog::showError (const juce::String& message)
{
    // Stays in the ready state, so that a second press tries again; the
    // line stays in the log through later layout passes.
    logShowsWelcome = false;

    // In the body font, leaving the first line's font current (see writeWelcome).
    // At the end of the log: the welcome text put the caret back at its start,
    // and the line goes after the text, whatever the user has clicked since.
    const auto firstLineFont = logEditor.getFont();
    logEditor.moveCaretToEnd();
    logEditor.setFont (Fonts::defaultSans());
    logEditor.insertTextAtCaret ("The uninstall stopped because of an error: " + message + "\r\n"
                                 + "Press the button to try again.\r\n");
    logEditor.setFont (firstLineFont);

    endRun();
}

void UninstallerDialog::endRun()
{
    runThread.reset();
    uninstallButton.setEnabled (true);

    if (onRunEnded != nullptr)
        onRunEnded();
}
