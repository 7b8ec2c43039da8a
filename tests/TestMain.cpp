#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

#if UNINSTALLER_IN_SANDBOX
#include <limits.h>
#include <unistd.h>

namespace
{
// Every test of this executable sees the product's system locations
// (/Library, /opt, HOME) only inside a private sandbox: started outside one,
// the binary re-executes itself in it, with the same arguments.
[[noreturn]] void reexecInSandbox (int argc, char** argv)
{
    char self[PATH_MAX] = {};
    if (realpath ("/proc/self/exe", self) == nullptr)
    {
        perror ("tests: cannot find the test binary");
        std::exit (127);
    }

    std::vector<char*> args;
    args.push_back (const_cast<char*> (UNINSTALLER_SANDBOX_SCRIPT));
    args.push_back (const_cast<char*> ("--"));
    args.push_back (self);
    for (int i = 1; i < argc; ++i)
        args.push_back (argv[i]);
    args.push_back (nullptr);

    execv (args[0], args.data());
    perror ("tests: cannot start the sandbox " UNINSTALLER_SANDBOX_SCRIPT);
    std::exit (127);
}
} // namespace
#endif

int main (int argc, char** argv)
{
#if UNINSTALLER_IN_SANDBOX
    if (std::getenv ("UNINSTALLER_SANDBOX") == nullptr)
        reexecInSandbox (argc, argv);
#endif

    testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
