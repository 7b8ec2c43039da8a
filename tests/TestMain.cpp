#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <vector>

#if defined(__linux__)
#include <limits.h>
#include <unistd.h>
#endif

namespace
{
#if defined(__linux__)
// Every test sees the product's system locations (/Library, /opt, HOME)
// only inside a private sandbox: started outside one, the test binary
// re-executes itself in it, with the same arguments.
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
#else
// There is no sandbox here (it is built on Linux's bwrap), and the
// system locations, receipts and tools are the machine's own. Only the
// tests named here ("Suite.Test", or "Suite.*" for a whole suite) run: they
// build components, draw and compose texts, and touch no /Library, /opt,
// home folder or receipt and start no process. Any other test is left out,
// whatever filter was asked for.
const char* const sandboxFreeTests[] = {
    "UninstallerDialog.ControlsTextsAndItems",
    "UninstallerDialog.WelcomeTextIsWrittenOncePerLayoutWithItsTwoFonts",
    "UninstallerDialog.BoundsAt700By600InBothStates",
    "UninstallerDialog.LayoutInFinishedStateLeavesTheLogAlone",
    "UninstallerDialog.SmallSizesAreClampedStripByStrip",
    "UninstallerDialog.ClickInFinishedStateWithoutAWindowDoesNothing",
    "RemovalCommand.ExampleCommandCharacterForCharacter",
    "RemovalCommand.AllRemovalsComeFirstThenAllForgetsEachInOrder",
    "RemovalCommand.QuotedFormOfEachSpecialCharacter",
    "RemovalCommand.ToolsAsEachPlatformNamesThem",
    "ReadmeSnippets.*",
    "EmbeddedTypeface.*",
    "FolderIconDocument.*",
    "FolderIcon.*",
    "MenuLookAndFeel.*",
    "MainContentComponent.*",
    "ButtonBackground.*",
    "ToggleButtonDrawing.*",
    "ProgressBarDrawing.*",
};

bool needsNoSandbox (const std::string& suite, const std::string& test)
{
    for (const std::string allowed : sandboxFreeTests)
        if (allowed == suite + "." + test || allowed == suite + ".*")
            return true;

    return false;
}

void leaveOutTestsThatNeedTheSandbox()
{
    std::string leftOut;
    int count = 0;
    const auto& unitTest = *testing::UnitTest::GetInstance();

    for (int i = 0; i < unitTest.total_test_suite_count(); ++i)
    {
        const auto& suite = *unitTest.GetTestSuite (i);

        for (int j = 0; j < suite.total_test_count(); ++j)
        {
            const auto& test = *suite.GetTestInfo (j);
            if (! needsNoSandbox (test.test_suite_name(), test.name()))
            {
                leftOut += (leftOut.empty() ? "" : ":") + std::string (test.test_suite_name()) + "." + test.name();
                ++count;
            }
        }
    }

    if (count == 0)
        return;

    // Appended to the negative part of the filter, so that the names
    // stay out whatever its positive part lets in.
    auto filter = std::string (GTEST_FLAG_GET (filter));
    filter += (filter.find ('-') == std::string::npos ? "-" : ":") + leftOut;
    GTEST_FLAG_SET (filter, filter);

    std::fprintf (stderr, "tests: no Linux sandbox on this system; %d tests that need it are left out\n", count);
}
#endif
} // namespace

int main (int argc, char** argv)
{
#if defined(__linux__)
    if (std::getenv ("UNINSTALLER_SANDBOX") == nullptr)
        reexecInSandbox (argc, argv);
#endif

    testing::InitGoogleTest (&argc, argv);

#if ! defined(__linux__)
    leaveOutTestsThatNeedTheSandbox();
#endif

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
