#include "MainContentComponent.h"

MainContentComponent::MainContentComponent()
    : lookAndFeel (std::make_unique<MenuLookAndFeel>())
{
    addAndMakeVisible (dialog);

    // In place before the first sizing, whose layout pass writes the welcome
    // text with the look-and-feel's heading font.
    setLookAndFeel (lookAndFeel.get());
    setSize (700, 600);
}

MainContentComponent::~MainContentComponent()
{
    setLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void MainContentComponent::resized()
{
    dialog.setBounds (0, 0, getWidth(), getHeight());
}
