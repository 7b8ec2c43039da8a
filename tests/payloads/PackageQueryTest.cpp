#include "payloads/PackageQuery.h"
#include "payloads/PluginPayloads.h"
#include "support/Support.h"
#include <csignal>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace testsupport;

namespace
{
// A pkgutil that prints given bytes and exits with a given status, whatever
// it is asked.
class FakePkgutil : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto script = folder.file.getChildFile ("pkgutil");
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\ncat '" + output.getFullPathName() + "'\nexit \"$(cat '" + status.getFullPathName() + "')\"\n", false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
    }

    void answers (const std::string& bytes, int exitStatus)
    {
        // Not File::replaceWithData, which deletes the file for no bytes.
        std::ofstream (output.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_EQ (output.getSize(), (juce::int64) bytes.size());
        ASSERT_TRUE (status.replaceWithText (juce::String (exitStatus)));
    }

    TempFolder folder;
    juce::File output { folder.file.getChildFile ("output") };
    juce::File status { folder.file.getChildFile ("status") };

private:
    ScopedEnv pathEnv { "PATH", (folder.path() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8() };
};

class PackageQuery : public StandinTest
{
};
} // namespace

// Only pkgutil's "no match" (status 1, nothing on standard output) rules a
// receipt out. Every other answer either shows it or cannot rule it out.
TEST_F (FakePkgutil, OnlyNoMatchRulesTheReceiptOut)
{
    const std::string id = "com.draskell.narvo.vst";
    const std::string longId = "com.draskell." + std::string (1500, 'n');

    struct Row
    {
        const char* what;
        std::string queried, printed;
        int status;
        bool mayBeInstalled;
    };

    const Row rows[] = {
        { "no match", id, "", 1, false },
        { "one trailing LF", id, id + "\n", 0, true },
        { "several LFs", id, id + "\n\n\n", 0, true },
        { "CR LF", id, id + "\r\n", 0, true },
        { "identifier longer than 1024 bytes", longId, longId + "\n", 0, true },
        { "the identifier twice", id, id + "\n" + id + "\n", 0, true },
        { "an extra line after it", id, id + "\n" + id + "3\n", 0, true },
        { "an extra line before it", id, id + "3\n" + id + "\n", 0, true },
        { "other letter case", id, "com.draskell.narvo.VST\n", 0, true },
        { "a longer identifier", id, id + "3\n", 0, true },
        { "stray bytes", id, std::string ("\xff\xfe\0x", 4), 0, true },
        { "nothing, but status 0", id, "", 0, true },
        { "nothing, but status 2", id, "", 2, true },
        { "the identifier with status 1", id, id + "\n", 1, true },
        { "a complaint with status 1", id, "usage\n", 1, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        answers (row.printed, row.status);
        EXPECT_EQ (isPackageInstalled (row.queried), row.mayBeInstalled);
    }
}

// An answer past any sane size is not read to its end: the query is ended
// there, and the receipt counts as possibly there.
TEST_F (FakePkgutil, AnOversizedAnswerIsCutShortAndRulesNothingOut)
{
    const auto finished = folder.file.getChildFile ("finished");
    const auto script = folder.file.getChildFile ("pkgutil");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nyes x | head -c 100000000\ntouch '" + finished.getFullPathName() + "'\nexit 1\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    EXPECT_TRUE (isPackageInstalled ("com.draskell.narvo.vst"));
    EXPECT_FALSE (finished.exists()) << "the whole 100 MB answer was read";
}

// A query that does not answer in time is ended, with everything it started,
// and counts as no answer.
TEST_F (FakePkgutil, AQueryPastItsTimeLimitIsEndedAndRulesNothingOut)
{
    const auto pids = folder.file.getChildFile ("pids");
    const auto script = folder.file.getChildFile ("pkgutil");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nsleep 600 &\necho $$ $! > '" + pids.getFullPathName() + "'\nwait\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    EXPECT_TRUE (isPackageInstalled ("com.draskell.narvo.vst", std::chrono::milliseconds (500)));

    juce::StringArray started;
    started.addTokens (pids.loadFileAsString().trim(), " ", {});
    ASSERT_EQ (started.size(), 2) << pids.loadFileAsString();

    // A zombie has ended too: the sleep, orphaned, waits for the sandbox's
    // init to reap it.
    auto isRunning = [] (const juce::String& pid)
    {
        const auto state = juce::File ("/proc/" + pid + "/stat").loadFileAsString().fromLastOccurrenceOf (") ", false, false);
        return state.isNotEmpty() && ! state.startsWith ("Z");
    };

    juce::Thread::sleep (100);
    for (auto& pid : started)
        EXPECT_FALSE (isRunning (pid)) << "process " << pid << " of the query is still running";
}

TEST_F (PackageQuery, AsksForTheWholeIdentifierLiterally)
{
    TempFolder logFolder;
    const auto logFile = logFolder.file.getChildFile ("log");
    ScopedEnv logged ("STANDIN_LOG", logFile.getFullPathName().toRawUTF8());

    receipts.add ("com.draskell.narvo.vst3");
    receipts.add ("comxdraskell.narvo.vst");
    EXPECT_FALSE (isPackageInstalled ("com.draskell.narvo.vst"));

    receipts.add ("com.draskell.narvo.vst");
    EXPECT_TRUE (isPackageInstalled ("com.draskell.narvo.vst"));

    // The shell passes the pattern on untouched.
    EXPECT_EQ (readFile (logFile), "pkgutil\t--pkgs=^com\\\\.draskell\\\\.narvo\\\\.vst$\n"
                                   "pkgutil\t--pkgs=^com\\\\.draskell\\\\.narvo\\\\.vst$\n");
}

// With no descriptor left for its pipe, popen must fail, and the failure must
// reach the caller, also through a payload's verification.
TEST_F (PackageQuery, PopenFailureRaisesTheRuntimeError)
{
    const auto seen = runInChild ([]
                                  {
        const rlimit none { 0, 0 };
        if (setrlimit (RLIMIT_NOFILE, &none) != 0)
            return std::string ("cannot lower the descriptor limit");

        std::string result;

        try
        {
            isPackageInstalled ("com.draskell.narvo.vst3");
            result = "no exception";
        }
        catch (const std::runtime_error& e)
        {
            result = e.what();
        }

        Vst3Payload payload;
        payload.packages.add ("com.draskell.narvo.vst3");

        try
        {
            payload.verifyRemoval();
            result += "\nno exception";
        }
        catch (const std::runtime_error& e)
        {
            result += std::string ("\n") + e.what();
        }

        return result + "\n" + payload.report.toStdString(); });

    EXPECT_EQ (seen, "popen() failed!\npopen() failed!\nVST3\r\n----\r\n\r\n");
}

// A pkgutil that gave no answer cannot rule a receipt out, so it counts as
// present; only one that ran and said "no match" rules it out.
TEST_F (FakePkgutil, NoAnswerFromTheToolCountsAsInstalled)
{
    const auto script = folder.file.getChildFile ("pkgutil");

    struct Row
    {
        const char* what;
        const char* text; // nullptr: no pkgutil on PATH at all
        int mode;
        bool installed;
    };

    const Row rows[] = {
        { "not on PATH", nullptr, 0755, true },
        { "not executable", "#!/bin/sh\necho com.draskell.narvo.vst\n", 0644, true },
        { "killed by a signal", "#!/bin/sh\nkill -KILL $$\n", 0755, true },
        { "killed after printing the identifier", "#!/bin/sh\necho com.draskell.narvo.vst\nkill -KILL $$\n", 0755, true },
        { "ran, printed nothing, status 1", "#!/bin/sh\nexit 1\n", 0755, false },
        { "ran, printed nothing, status 2", "#!/bin/sh\necho complaint >&2\nexit 2\n", 0755, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        std::optional<ScopedEnv> path;

        if (row.text == nullptr)
            path.emplace ("PATH", "/usr/bin:/bin");
        else
            ASSERT_TRUE (script.replaceWithText (row.text, false, false, "\n"));

        ASSERT_EQ (chmod (script.getFullPathName().toRawUTF8(), (mode_t) row.mode), 0);
        EXPECT_EQ (isPackageInstalled ("com.draskell.narvo.vst"), row.installed);
    }
}
