#include "UninstallerApplication.h"

START_JUCE_APPLICATION (UninstallerApplication)
