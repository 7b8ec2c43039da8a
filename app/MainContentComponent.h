#pragma once

#include "../ui/UninstallerDialog.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The window's content: the dialog, covering all of it.
class MainContentComponent : public juce::Component
{
public:
    MainContentComponent();
    ~MainContentComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    UninstallerDialog dialog;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
