#include "UninstallerDialog.h"
#include "style/Fonts.h"
#include "style/MenuLookAndFeel.h"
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

        // A script the composer refuses (or no memory left) throws; the run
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

namespace
{
// What a screen reader says when the run has ended: the log's last
// paragraph (the summary, or the one sentence when nothing was found), its
// lines joined.
juce::String lastParagraph (const juce::String& log)
{
    juce::StringArray lines;
    lines.addLines (log);

    int end = lines.size();
    while (end > 0 && lines[end - 1].trim().isEmpty())
        --end;

    int start = end;
    while (start > 0 && lines[start - 1].trim().isNotEmpty())
        --start;

    juce::StringArray paragraph;
    for (int i = start; i < end; ++i)
        paragraph.add (lines[i].trim());

    return paragraph.joinIntoString (" ");
}

bool isArrowKey (const juce::KeyPress& key)
{
    return key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey)
           || key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::rightKey);
}

// A read-only editor ignores the keys that move through a text; in the log
// they scroll it, so that the report can be read from the keyboard. Returns
// false for any other key.
bool scrollLog (juce::TextEditor& log, const juce::KeyPress& key)
{
    juce::ScrollBar* bar = nullptr;
    for (auto* child : log.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            bar = &viewport->getVerticalScrollBar();

    if (bar == nullptr)
        return false;

    if (key.isKeyCode (juce::KeyPress::upKey))
        bar->moveScrollbarInSteps (-1);
    else if (key.isKeyCode (juce::KeyPress::downKey))
        bar->moveScrollbarInSteps (1);
    else if (key.isKeyCode (juce::KeyPress::pageUpKey))
        bar->moveScrollbarInPages (-1);
    else if (key.isKeyCode (juce::KeyPress::pageDownKey))
        bar->moveScrollbarInPages (1);
    else if (key.isKeyCode (juce::KeyPress::homeKey))
        bar->scrollToTop();
    else if (key.isKeyCode (juce::KeyPress::endKey))
        bar->scrollToBottom();
    else
        return false;

    return true;
}
} // namespace

// Sees keys in the three controls before they do, and presses anywhere in
// the dialog.
class UninstallerDialog::InputWatcher : public juce::KeyListener, public juce::MouseListener
{
public:
    explicit InputWatcher (UninstallerDialog& owner)
        : dialog (owner) {}

    bool keyPressed (const juce::KeyPress& key, juce::Component* control) override
    {
        return control != nullptr && dialog.keyPressedIn (*control, key);
    }

    bool keyStateChanged (bool, juce::Component*) override
    {
        dialog.forgetReleasedKeys();
        return false;
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        dialog.setKeyboardInUse (false);
    }

private:
    UninstallerDialog& dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputWatcher)
};

UninstallerDialog::UninstallerDialog()
    : runScript ([] (const juce::String& script)
                 { return runPrivilegedCommand (composeCommand (script)); })
    , announce ([] (const juce::String& text)
                { juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::high); })
    , inputWatcher (std::make_unique<InputWatcher> (*this))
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

    // Tab goes round the dialog's controls from top to bottom; the label
    // takes no keyboard focus, but a screen reader reads it in its place.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    logEditor.setExplicitFocusOrder (1);
    presetsLabel.setExplicitFocusOrder (2);
    presetsBox.setExplicitFocusOrder (3);
    uninstallButton.setExplicitFocusOrder (4);

    // The button's accessible title is its text, whatever it reads.
    logEditor.setTitle ("Uninstall log");
    presetsBox.setTitle (presetsLabel.getText());

    for (auto* control : { (juce::Component*) &logEditor, (juce::Component*) &presetsBox, (juce::Component*) &uninstallButton })
    {
        control->setHasFocusOutline (true);
        control->addKeyListener (inputWatcher.get());
    }

    addMouseListener (inputWatcher.get(), true);
    MenuLookAndFeel::setFocusRingShown (*this, false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

UninstallerDialog::~UninstallerDialog()
{
    // With nobody left to see its report, a run that has not yet begun to
    // remove anything starts nothing more.
    cancelRun();
    runThread.reset();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (inputWatcher.get());
    for (auto* control : { (juce::Component*) &logEditor, (juce::Component*) &presetsBox, (juce::Component*) &uninstallButton })
        control->removeKeyListener (inputWatcher.get());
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
    presetsBox.setEnabled (false); // read: a change now would go unseen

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

    // A key held down since before "close" was shown counts from now, which
    // is too soon.
    for (auto& key : keysOnButton)
    {
        const bool down = juce::KeyPress::isKeyCurrentlyDown (key.keyCode);
        if (down && ! key.down)
            key.downSince = juce::Time::getMillisecondCounter();
        key.down = down;
    }

    endRun();
    tellRunEnded (lastParagraph (logEditor.getText()));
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
    const auto errorLine = "The uninstall stopped because of an error: " + message;
    const auto firstLineFont = logEditor.getFont();
    logEditor.moveCaretToEnd();
    logEditor.setFont (Fonts::defaultSans());
    logEditor.insertTextAtCaret (errorLine + "\r\n"
                                 + "Press the button to try again.\r\n");
    logEditor.setFont (firstLineFont);

    endRun();
    tellRunEnded (errorLine);
}

void UninstallerDialog::endRun()
{
    runThread.reset();
    uninstallButton.setEnabled (true);
    presetsBox.setEnabled (true);

    if (onRunEnded != nullptr)
        onRunEnded();
}

void UninstallerDialog::tellRunEnded (const juce::String& announcement)
{
    // The focus goes to the button, where the next step is. If the window is
    // not the active one, it is not taken from elsewhere: the window gets it
    // back when it is activated, and globalFocusChanged hands it on.
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        focusControl (uninstallButton);

    if (announce != nullptr)
        announce (announcement);
}

juce::Component& UninstallerDialog::controlForFocus()
{
    // The window's one decision first; after the run, or while the preset
    // choice is hidden or disabled, the button.
    if (! uninstallDone && presetsBox.isVisible() && presetsBox.isEnabled())
        return presetsBox;

    return uninstallButton;
}

void UninstallerDialog::focusControl (juce::Component& control)
{
    if (control.isShowing() && control.isEnabled())
        control.grabKeyboardFocus();
}

void UninstallerDialog::takeFocusFromWindow()
{
    focusControl (controlForFocus());
}

void UninstallerDialog::globalFocusChanged (juce::Component* focusedComponent)
{
    // A window that is shown or activated with nothing in it focused takes
    // the focus itself, where keys reach no control and Tab leads nowhere.
    if (focusedComponent != nullptr && focusedComponent == getTopLevelComponent() && focusedComponent != this)
        focusControl (controlForFocus());
}

bool UninstallerDialog::keyPressedIn (juce::Component& control, const juce::KeyPress& key)
{
    const bool space = key.isKeyCode (juce::KeyPress::spaceKey);
    const bool enter = key.isKeyCode (juce::KeyPress::returnKey);

    if (space || enter || isArrowKey (key) || key.isKeyCode (juce::KeyPress::tabKey))
        setKeyboardInUse (true);

    if (&control == &uninstallButton && (space || enter))
    {
        pressButtonByKey (key);
        return true;
    }

    // Return opens the list by the box's own handling; Up and Down change
    // the choice there too.
    if (&control == &presetsBox && space)
    {
        if (presetsBox.isEnabled() && ! presetsBox.isPopupActive())
            presetsBox.showPopup();
        return true;
    }

    if (&control == &logEditor && ! key.getModifiers().isAnyModifierKeyDown())
        return scrollLog (logEditor, key);

    return false;
}

void UninstallerDialog::pressButtonByKey (const juce::KeyPress& key)
{
    if (! uninstallButton.isEnabled())
        return;

    for (auto& held : keysOnButton)
    {
        if (! key.isKeyCode (held.keyCode))
            continue;

        if (! held.down)
        {
            held.down = true;
            held.downSince = juce::Time::getMillisecondCounter();
        }

        if (uninstallDone && closeArmedAt != 0 && (juce::int32) (held.downSince - closeArmedAt) < 0)
            return;
    }

    // Through the message queue, as the button's own Return does: "close"
    // then never deletes the window while the key is still being handed
    // through it.
    uninstallButton.triggerClick();
}

void UninstallerDialog::forgetReleasedKeys()
{
    for (auto& held : keysOnButton)
        if (! juce::KeyPress::isKeyCurrentlyDown (held.keyCode))
            held.down = false;
}

void UninstallerDialog::setKeyboardInUse (bool inUse)
{
    if (keyboardInUse == inUse)
        return;

    keyboardInUse = inUse;
    MenuLookAndFeel::setFocusRingShown (*this, inUse);

    // The ring is drawn by an outline above the focused control, a child of
    // this dialog.
    repaint();
}
