#include "UninstallerApplication.h"
#include "MainContentComponent.h"

void UninstallerApplication::initialise (const juce::String& /*commandLine*/)
{
    // Before the window shows: from then on a quit may be asked for.
    quitSignals = std::make_unique<QuitSignals> ([this]
                                                 { systemRequestedQuit(); });

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    mainWindow->getDialog().onRunEnded = [this]
    {
        if (quitWhenRunEnds)
            quit();
    };
}

void UninstallerApplication::shutdown()
{
    // The quit is under way; a signal from now on may not end it with the
    // signal's status.
    if (quitSignals != nullptr)
        quitSignals->ignoreOnceGone();

    quitSignals = nullptr;
    mainWindow = nullptr;
}

void UninstallerApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr && mainWindow->getDialog().isRunning())
    {
        mainWindow->getDialog().cancelRun();
        quitWhenRunEnds = true;
        return;
    }

    quit();
}

UninstallerApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainContentComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void UninstallerApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void UninstallerApplication::MainWindow::focusGained (FocusChangeType /*cause*/)
{
    if (dynamic_cast<MainContentComponent*> (getContentComponent()) != nullptr)
        getDialog().takeFocusFromWindow();
}

UninstallerDialog& UninstallerApplication::MainWindow::getDialog()
{
    auto* content = dynamic_cast<MainContentComponent*> (getContentComponent());
    jassert (content != nullptr);
    return content->dialog;
}
