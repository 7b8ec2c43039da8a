#pragma once

#include "../style/MenuLookAndFeel.h"
#include "../ui/UninstallerDialog.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The window's content: the dialog, covering all of it, drawn with the
// program's look-and-feel, which this component owns and installs on itself.
class MainContentComponent : public juce::Component
{
public:
    MainContentComponent();
    ~MainContentComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    UninstallerDialog dialog;

    // Declared after the dialog, and released first: the destructor takes it
    // off this component (and so off the dialog, which inherits it) before it
    // goes, so no component is left drawing with a look-and-feel that is gone.
    std::unique_ptr<MenuLookAndFeel> lookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
