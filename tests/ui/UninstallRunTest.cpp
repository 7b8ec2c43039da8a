#include "RunTestSupport.h"
#include <atomic>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace RunTestSupport;

namespace
{
// While it lives, the process may open no further file descriptor, so any
// popen fails.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        getrlimit (RLIMIT_NOFILE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit (RLIMIT_NOFILE, &none);
    }

    ~NoFreeDescriptors() { setrlimit (RLIMIT_NOFILE, &saved); }

private:
    rlimit saved {};
};

juce::String buttonText (const UninstallerDialog& d) { return d.uninstallButton.getButtonText(); }

struct Scenario
{
    const char* what;
    int installed, receipts, presetChoice;
    const char* prompt;
    int readOnlyPart;            // -1: none
    int pathsLeft, receiptsLeft; // what must still be there afterwards
};
} // namespace

TEST_F (RunTest, NothingInstalledGivesTheOneSentenceAndRunsNoCommand)
{
    for (int choice : { 1, 2 })
    {
        SCOPED_TRACE ("preset choice " + juce::String (choice));
        auto& d = press (choice);

        EXPECT_EQ (d.logEditor.getText(), nothingFound);
        EXPECT_LE (d.logEditor.getTextBounds ({ 0, 1 }).getBounds().getHeight(), 17) << "in the body font";
        EXPECT_EQ (d.payloads.size(), choice == 2 ? 6 : 5);
        EXPECT_TRUE (calls ("osascript").isEmpty());
        EXPECT_TRUE (d.uninstallDone);
        EXPECT_EQ (buttonText (d), "close");
        EXPECT_FALSE (d.presetsBox.isVisible());
    }
}

// The button runs the whole thing: the command, then the reports and the
// summary in the log, and the finished state, whose layout passes leave the
// report alone.
TEST_F (RunTest, TheButtonRunsTheCommandOfOneVst3InstallationAndShowsTheReport)
{
    install (bit (vst3), bit (vst3));
    auto& d = press (1);

    ASSERT_EQ (calls ("osascript").size(), 1);
    EXPECT_EQ (calls ("osascript")[0],
               "-e\tdo shell script \"sudo rm -rf \\\\\"/Library/Audio/Plug-Ins/VST3/narvo.vst3\\\\\"; "
               "sudo pkgutil --forget com.draskell.narvo.vst3; \" with administrator privileges");
    EXPECT_FALSE (exists (vst3));
    EXPECT_FALSE (receiptKnown (vst3));

    const auto expectedLog = expectedReport (vst3, true, false, true, false) + expectedSummary (true);
    EXPECT_EQ (d.logEditor.getText(), asShownInLog (expectedLog));
    EXPECT_LE (d.logEditor.getTextBounds ({ 0, 1 }).getBounds().getHeight(), 17) << "in the body font";
    EXPECT_TRUE (d.uninstallDone);
    EXPECT_EQ (buttonText (d), "close");
    EXPECT_FALSE (d.presetsBox.isVisible());

    d.setSize (690, 590);
    d.resized();
    EXPECT_EQ (d.logEditor.getText(), asShownInLog (expectedLog));
}

TEST_F (RunTest, ScenariosAreRemovedVerifiedAndReported)
{
    const Scenario scenarios[] = {
        { "only receipts left", 0, allReceipts, 1, "accept", -1, 0, 0 },
        { "all six parts", allParts, allReceipts, 2, "accept", -1, 0, 0 },
        { "presets left at item 1", allParts, allReceipts, 1, "accept", -1, bit (presets), 0 },
        { "the prompt cancelled", allParts, allReceipts, 2, "cancel", -1, allParts, allReceipts },
        { "one part on a read-only mount, then one that can go",
          bit (aax) | bit (au),
          bit (aax) | bit (au),
          1,
          "accept",
          aax,
          bit (aax),
          0 },
        { "bundles only, no receipts", bit (au) | bit (vst2) | bit (common), 0, 2, "accept", -1, 0, 0 },
    };

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.what);
        PayloadTestSupport::ScopedEnv prompt ("STANDIN_PROMPT", s.prompt);
        logFolder.file.getChildFile ("calls.log").deleteFile();
        install (s.installed, s.receipts);

        std::optional<ReadOnlyBind> readOnly;
        if (s.readOnlyPart >= 0)
            readOnly.emplace (juce::File (pathOf (s.readOnlyPart)).getParentDirectory().getFullPathName());

        auto& r = runModel (s.presetChoice);

        const int numPayloads = s.presetChoice == 2 ? 6 : 5;
        ASSERT_EQ (payloads.size(), numPayloads);

        juce::String expectedLog;
        juce::StringArray expectedSudo, expectedForgets;
        bool success = true;

        for (int part = 0; part < numPayloads; ++part)
        {
            const bool pathCollected = (s.installed & bit (part)) != 0;
            const bool receiptCollected = (s.receipts & bit (part)) != 0 && parts[part].packageId != nullptr;
            const bool pathLeft = (s.pathsLeft & bit (part)) != 0;
            const bool receiptLeft = (s.receiptsLeft & bit (part)) != 0;

            const auto report = expectedReport (part, pathCollected, pathLeft, receiptCollected, receiptLeft);
            EXPECT_EQ (payloads[part]->report, report) << parts[part].name;
            expectedLog << report;
            success = success && ! (pathCollected && pathLeft) && ! (receiptCollected && receiptLeft);

            if (pathCollected)
                expectedSudo.add ("rm\t-rf\t" + pathOf (part));
            if (receiptCollected)
                expectedForgets.add (juce::String ("pkgutil\t--forget\t") + parts[part].packageId);
        }

        expectedLog << expectedSummary (success);
        EXPECT_EQ (r.getLog(), expectedLog);
        EXPECT_EQ (r.allRemoved(), success);

        // One privileged command; inside it all deletions first, then all forgets.
        EXPECT_EQ (calls ("osascript").size(), 1);
        expectedSudo.addArray (expectedForgets);
        EXPECT_EQ (calls ("sudo").joinIntoString ("\n"),
                   juce::String (s.prompt) == "cancel" ? juce::String() : expectedSudo.joinIntoString ("\n"));

        for (int part = 0; part < numParts; ++part)
        {
            SCOPED_TRACE (parts[part].name);
            EXPECT_EQ (exists (part), ((s.installed & s.pathsLeft) & bit (part)) != 0);
            EXPECT_EQ (receiptKnown (part), ((s.receipts & s.receiptsLeft) & bit (part)) != 0);
        }

        readOnly.reset();
        for (int part = 0; part < numParts; ++part)
            juce::File (pathOf (part)).deleteRecursively();
        for (auto& id : receipts.ids())
            receipts.remove (id);
    }
}

TEST_F (RunTest, AReceiptQueryThatCannotStartStopsTheRunAtCollection)
{
    install (bit (aax), bit (aax));

    dialog.emplace();
    dialog->setSize (700, 600);
    const auto welcome = dialog->logEditor.getText();

    {
        NoFreeDescriptors noDescriptors;
        pressAgain();
    }

    EXPECT_EQ (dialog->logEditor.getText(),
               welcome + "The uninstall stopped because of an error: popen() failed!\nPress the button to try again.\n");
    EXPECT_GE (dialog->logEditor.getTextBounds ({ 0, 1 }).getBounds().getHeight(), 32) << "the heading";
    EXPECT_LE (dialog->logEditor.getTextBounds ({ welcome.length(), welcome.length() + 1 }).getBounds().getHeight(), 17) << "the error";
    EXPECT_FALSE (dialog->uninstallDone);
    EXPECT_EQ (buttonText (*dialog), "Uninstall narvo and all of its components");
    EXPECT_TRUE (calls ("osascript").isEmpty());
    EXPECT_TRUE (exists (aax));

    // A second press tries again, and this time it goes through.
    pressAgain();
    EXPECT_TRUE (dialog->uninstallDone);
    EXPECT_FALSE (exists (aax));
    EXPECT_FALSE (receiptKnown (aax));
}

TEST_F (RunTest, AReceiptQueryThatCannotStartStopsTheRunAtVerification)
{
    // The AAX bundle has no receipt, so its report is complete before the
    // AU receipt is queried again.
    install (bit (aax), bit (au));

    // The privileged script waits until the test has taken every free
    // descriptor away; mkdir is how it is told, since that needs none.
    PayloadTestSupport::TempFolder gate;
    const auto go = gate.file.getChildFile ("go");
    const auto shell = gate.file.getChildFile ("gated-sh");
    ASSERT_TRUE (shell.replaceWithText ("#!/bin/sh\nwhile [ ! -d '" + go.getFullPathName() + "' ]; do sleep 0.01; done\nexec /bin/sh \"$@\"\n", false, false, "\n"));
    ASSERT_EQ (chmod (shell.getFullPathName().toRawUTF8(), 0755), 0);
    PayloadTestSupport::ScopedEnv shellEnv ("STANDIN_SH", shell.getFullPathName().toRawUTF8());

    rlimit saved {};
    getrlimit (RLIMIT_NOFILE, &saved);

    std::atomic<bool> stop { false };
    std::thread gatekeeper ([&]
                            {
        while (! stop && calls ("osascript").isEmpty())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit (RLIMIT_NOFILE, &none);
        mkdir (go.getFullPathName().toRawUTF8(), 0755); });

    dialog.emplace();
    dialog->setSize (700, 600);
    pressAgain();

    stop = true;
    gatekeeper.join();
    setrlimit (RLIMIT_NOFILE, &saved);

    EXPECT_EQ (dialog->logEditor.getText(),
               asShownInLog (expectedReport (aax, true, false, false, false))
                   + "The uninstall stopped because of an error: popen() failed!\nPress the button to try again.\n");
    EXPECT_FALSE (dialog->uninstallDone);
    EXPECT_EQ (buttonText (*dialog), "Uninstall narvo and all of its components");
    EXPECT_FALSE (exists (aax));
    EXPECT_FALSE (receiptKnown (au));
}
