#include "payloads/PackageQuery.h"
#include "PayloadTestSupport.h"
#include "payloads/PluginPayloads.h"
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace PayloadTestSupport;

namespace
{
// A pkgutil that prints given bytes, whatever it is asked.
class FakePkgutil : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto script = folder.file.getChildFile ("pkgutil");
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nexec cat '" + output.getFullPathName() + "'\n", false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
    }

    void prints (const std::string& bytes)
    {
        // Not File::replaceWithData, which deletes the file for no bytes.
        std::ofstream (output.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_EQ (output.getSize(), (juce::int64) bytes.size());
    }

    TempFolder folder;
    juce::File output { folder.file.getChildFile ("output") };

private:
    ScopedEnv pathEnv { "PATH", (folder.path() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8() };
};

class PackageQuery : public StandinTest
{
};
} // namespace

TEST_F (FakePkgutil, OnlyTheIdentifierFollowedByLineFeedsCounts)
{
    const std::string id = "com.draskell.narvo.vst";
    const std::string longId = "com.draskell." + std::string (1500, 'n');

    struct Row
    {
        const char* what;
        std::string queried, printed;
        bool installed;
    };

    const Row rows[] = {
        { "one trailing LF", id, id + "\n", true },
        { "several LFs", id, id + "\n\n\n", true },
        { "CR LF", id, id + "\r\n", false },
        { "other letter case", id, "com.draskell.narvo.VST\n", false },
        { "a longer identifier", id, id + "3\n", false },
        { "trailing space", id, id + " \n", false },
        { "an extra line after it", id, id + "\n" + id + "3\n", false },
        { "an extra line before it", id, id + "3\n" + id + "\n", false },
        { "no output", id, "", false },
        { "identifier longer than 1024 bytes", longId, longId + "\n", true },
        { "text after 1024 bytes of LFs", id, id + std::string (2000, '\n') + "x\n", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        prints (row.printed);
        EXPECT_EQ (isPackageInstalled (row.queried), row.installed);
    }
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
// present; a pkgutil that ran and printed nothing rules it out.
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
        { "ran, printed nothing, status 2", "#!/bin/sh\necho complaint >&2\nexit 2\n", 0755, false },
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
