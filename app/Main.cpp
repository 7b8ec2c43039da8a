#include "UninstallerApplication.h"
#include "process/Process.h"

// START_JUCE_APPLICATION (UninstallerApplication), written out as JUCE 8.0.6
// defines it for Linux and macOS, so that the process state is set before
// anything else runs: before JUCE starts a thread or opens a descriptor, and
// before any child is started.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wmissing-prototypes")
JUCE_CREATE_APPLICATION_DEFINE (UninstallerApplication)
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

int main (int argc, char* argv[])
{
    Process::prepareProcessState();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
