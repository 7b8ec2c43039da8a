#pragma once

#include "payloads/Payload.h"
#include "uninstall/UninstallRun.h"
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The program's only screen: the log, the preset question and the one button
// that first runs the uninstall and afterwards, reading "close", ends the program.
//
// The run goes on a thread of its own, so that the window keeps answering
// while the administrator prompt is open; the log and the button follow it
// on the message thread. From the press until the run has ended the button
// is disabled, and "close" acts only on a click pressed at least the
// platform's double-click time after the report is shown, so that neither
// the second half of the double-click that started the run nor a click
// queued behind it can close the window unseen.
//
// From the keyboard: the preset choice has the focus at start and the button
// after the run; Tab and Shift+Tab go through the log, the preset choice and
// the button, top to bottom; Space and Return press the button (a key held
// down or pressed again too soon after the report is shown is taken as a
// click too soon) and open the preset choice's list; Up and Down change the
// choice. A focus ring shows where the focus is once the keyboard is in use,
// and goes with the next click. A screen reader hears how the run ended.
class UninstallerDialog : public juce::Component, public juce::Button::Listener, private juce::FocusChangeListener
{
public:
    UninstallerDialog();

    // Cancels a run that has not yet begun to remove anything, and waits for
    // the run's end: its privileged command cannot be stopped halfway, and
    // the run writes into this dialog's payloads.
    ~UninstallerDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // Presses on the button, seen through a mouse listener on it: the time a
    // click was pressed decides whether "close" takes it.
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    // Starts the run and returns at once; does nothing while one is going.
    void runUninstall();

    // True from the press until the log and the button show how the run ended.
    bool isRunning() const { return runThread != nullptr; }

    // Asks the run going on to stop before it removes anything; it ends soon
    // after, with the dialog back in its ready state and onRunEnded called.
    // True when nothing will be removed: no run is going, or it had not yet
    // begun to remove. False once it has: it then goes on to its end.
    bool cancelRun();

    // Hands the keyboard focus on to the control where the next step is.
    // The window calls this as soon as it has taken the focus itself, so
    // that a key pressed at once reaches that control; the dialog does the
    // same anyway when told of the window's focus, which comes later.
    void takeFocusFromWindow();

    // Called on the message thread when a run has ended, once the log and the
    // button show how: finished, or back in the ready state after an error.
    std::function<void()> onRunEnded;

    // Declared first, so destroyed last: every other member goes while the
    // payloads of the last run, and their reports, are still there.
    juce::OwnedArray<Payload> payloads;

    bool uninstallDone = false;
    juce::TextEditor logEditor;
    juce::TextButton uninstallButton { "Uninstall narvo and all of its components" };
    juce::Label presetsLabel { "presetsLabel", "What do you want to do with possible user presets?" };
    juce::ComboBox presetsBox { "presetsBox" };

    // How the run's privileged script is run: through osascript, with the
    // system's administrator prompt, in a process group of its own. Called on
    // the run's thread.
    UninstallRun::ScriptRunner runScript;

    // Tells a screen reader, with high priority, how the run ended: the
    // summary (or the one sentence when nothing was found, or the error).
    // On Linux the framework has no screen reader to tell.
    std::function<void (const juce::String& text)> announce;

    // Whether the focus ring is drawn: the keyboard has been used since the
    // last click in the dialog.
    bool isKeyboardInUse() const { return keyboardInUse; }

private:
    class RunThread;
    class InputWatcher;

    // The steps of a run as the message thread shows them, in this order.
    void startLog();
    void appendToLog (const juce::String& text);
    void showFinished();
    void showCancelled();
    void showError (const juce::String& message);
    void endRun();

    void writeWelcome();
    bool isPressedBeforeCloseIsArmed() const;

    // The keyboard and the screen reader.
    void globalFocusChanged (juce::Component* focusedComponent) override;
    juce::Component& controlForFocus();
    void focusControl (juce::Component& control);
    bool keyPressedIn (juce::Component& control, const juce::KeyPress& key);
    void pressButtonByKey (const juce::KeyPress& key);
    void forgetReleasedKeys();
    void setKeyboardInUse (bool inUse);
    void tellRunEnded (const juce::String& announcement);

    std::unique_ptr<RunThread> runThread;
    std::unique_ptr<InputWatcher> inputWatcher;

    // The welcome text is written afresh by each layout pass in the ready
    // state, until a run writes into the log; from then on the log keeps
    // what it was given.
    bool logShowsWelcome = true;

    // Millisecond counter values; 0: "close" has never been shown.
    juce::uint32 closeArmedAt = 0;
    juce::uint32 buttonPressedAt = 0;
    bool buttonPressPending = false;

    // Return and Space on the button count from when the key went down, as
    // a click counts from its press: a key held or repeating keeps the time
    // of its first press until it is seen up.
    struct KeyOnButton
    {
        int keyCode;
        bool down = false;
        juce::uint32 downSince = 0;
    };
    KeyOnButton keysOnButton[2] { { juce::KeyPress::returnKey }, { juce::KeyPress::spaceKey } };

    bool keyboardInUse = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UninstallerDialog)
};
