#include "MainContentComponent.h"

MainContentComponent::MainContentComponent()
{
    addAndMakeVisible (dialog);
    setSize (700, 600);
}

MainContentComponent::~MainContentComponent() = default;

void MainContentComponent::resized()
{
    dialog.setBounds (0, 0, getWidth(), getHeight());
}
