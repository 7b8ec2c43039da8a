#include "UninstallerApplication.h"
#include "MainContentComponent.h"

void UninstallerApplication::initialise (const juce::String& /*commandLine*/)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void UninstallerApplication::shutdown()
{
    mainWindow = nullptr;
}

void UninstallerApplication::systemRequestedQuit()
{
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
