/*
 * Gives the uninstaller's tests their expected values, their fixture and their view of the disk. A
 * test plants parts and receipts with install, then runs the uninstall either on the model alone
 * (runModel) or through the dialog (press, or start followed by waitForRun), and compares the
 * outcome with the expected texts. Listings taken with listTree before and after a run can be
 * narrowed, reduced and compared as plain lines of text. The canary functions plant near misses of
 * the parts' paths and ids, and two scoped helpers hold back a prompt's release file and make a
 * folder read-only.
 */
#include "RunTestSupport.h"
#include "uninstall/RemovalCommand.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/mount.h>

namespace RunTestSupport
{
// The position in this table is the part number used throughout, and the one bit() turns into a
// mask, so reordering changes what the tests' masks mean. A null package id marks a part without a
// receipt.
const Part parts[numParts] = {
    { "AAX", "/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin", "com.draskell.narvo.aax" },
    { "AU", "/Library/Audio/Plug-Ins/Components/narvo.component", "com.draskell.narvo.au" },
    { "VST2", "/Library/Audio/Plug-Ins/VST/narvo.vst", "com.draskell.narvo.vst" },
    { "VST3", "/Library/Audio/Plug-Ins/VST3/narvo.vst3", "com.draskell.narvo.vst3" },
    { "Common files", "/opt/Application Support/draskell/narvo", "com.draskell.narvo.common" },
    { "User preset files", "~/Documents/draskell/narvo", nullptr },
};

juce::String pathOf (int part)
{
    const juce::String path (parts[part].path);

    // Only the tilde is cut off, the slash stays: with HOME at /home/u, the presets are at
    // /home/u/Documents and so on.
    if (path.startsWith ("~/"))
        return juce::String (std::getenv ("HOME")) + path.substring (1);

    return path;
}

// Builds one part's section of the report. "Collected" says the run had that item to remove,
// "left" that it is still there afterwards; a part with neither item collected has no section. The
// heading is underlined to its own length, so "AU" gets two dashes.
juce::String expectedReport (int part, bool pathCollected, bool pathLeft, bool receiptCollected, bool receiptLeft)
{
    if (! pathCollected && ! receiptCollected)
        return {};

    const juce::String name (parts[part].name);
    juce::String report = name + "\r\n" + juce::String::repeatedString ("-", name.length()) + "\r\n\r\n";

    // Something left behind counts as a failure only if the run had set out to remove it.
    const bool pathFailed = pathCollected && pathLeft;
    const bool receiptFailed = receiptCollected && receiptLeft;

    if (pathFailed)
        report << "Unable to remove:\r\n    " << pathOf (part) << "\r\n\r\n";

    if (receiptFailed)
        report << "Unable to remove installation package\r\n";

    // Both failures can appear in one section, the path first; the success line needs neither.
    if (! pathFailed && ! receiptFailed)
        report << "Component uninstalled succesfully\r\n";

    return report + "\r\n\r\n";
}

juce::String expectedSummary (bool success)
{
    const auto rule = juce::String::repeatedString ("#", 43) + "\r\n\r\n";

    if (success)
        return rule + "Hoorraah! All components were uninstalled succesfully!\r\n\r\n\r\n";

    return rule + "There was errors in uninstallation!\r\nPlease check the log above for more information.\r\n\r\n\r\n";
}

void RunTest::SetUp()
{
    StandinTest::SetUp();

    // A fatal failure in SetUp keeps the test body from running, so no test goes ahead without
    // these two tools in place.
    for (auto tool : { "osascript", "sudo" })
        ASSERT_TRUE (juce::File (PayloadTestSupport::standinsDir()).getChildFile (tool).existsAsFile())
            << "the " << tool << " stand-in is missing from " << PayloadTestSupport::standinsDir();
}

// The two masks are independent, so a part can have files without a receipt or a receipt without
// files. A receipt bit for a part without a package id is ignored, which lets a mask of all parts
// be passed.
void RunTest::install (int partMask, int receiptMask)
{
    for (int part = 0; part < numParts; ++part)
    {
        if ((partMask & bit (part)) != 0)
        {
            sandbox.folder (pathOf (part));
            sandbox.file (pathOf (part) + "/Contents/payload.bin");
        }

        if ((receiptMask & bit (part)) != 0 && parts[part].packageId != nullptr)
            receipts.add (parts[part].packageId);
    }
}

// Runs the uninstall without the dialog, sending each script straight to the privileged command.
// The returned reference holds until the next call, which replaces the run.
UninstallRun& RunTest::runModel (int presetChoice)
{
    // The earlier run goes before the payloads it was built from are filled anew.
    run.reset();
    UninstallRun::makeStandardPayloads (payloads, presetChoice == 2);
    run.emplace (payloads);
    run->perform ([] (const juce::String& script)
                  { runPrivilegedCommand (composeCommand (script)); });
    return *run;
}

void RunTest::TearDown()
{
    // The dialog is destroyed while what the base fixture set up still stands.
    dialog.reset();
    StandinTest::TearDown();
}

// Replaces any earlier dialog, so references to that one become invalid. Returns without waiting
// for the run, for tests that look at the dialog meanwhile.
UninstallerDialog& RunTest::start (int presetChoice)
{
    dialog.emplace();
    dialog->setSize (700, 600);
    // Set silently, so that the choice takes effect only through the click below.
    dialog->presetsBox.setSelectedId (presetChoice, juce::dontSendNotification);
    dialog->buttonClicked (&dialog->uninstallButton);
    return *dialog;
}

UninstallerDialog& RunTest::press (int presetChoice)
{
    start (presetChoice);
    waitForRun();
    return *dialog;
}

// Uses the same dialog, with whatever the first run left in it, so start or press must have come
// before.
void RunTest::pressAgain()
{
    dialog->buttonClicked (&dialog->uninstallButton);
    waitForRun();
}

void RunTest::waitForRun()
{
    // Messages have to be dispatched while waiting, so this pumps the loop instead of blocking. A
    // timeout is recorded but does not stop the test.
    EXPECT_TRUE (pumpUntil ([this]
                            { return ! dialog->isRunning(); }))
        << "the run did not end within a minute";
}

// Each log line is the tool's name, a tab and the rest: "sudo<tab>-n true" makes calls ("sudo")
// return "-n true". The name has to match in full, and a missing log gives an empty list.
juce::StringArray RunTest::calls (const juce::String& tool) const
{
    juce::StringArray result;
    juce::StringArray lines;
    lines.addLines (logFolder.file.getChildFile ("calls.log").loadFileAsString());

    for (auto& line : lines)
        if (line.upToFirstOccurrenceOf ("\t", false, false) == tool)
            result.add (line.fromFirstOccurrenceOf ("\t", false, false));

    return result;
}

bool RunTest::exists (int part) const
{
    return juce::File (pathOf (part)).exists();
}

bool RunTest::receiptKnown (int part) const
{
    return parts[part].packageId != nullptr && receipts.ids().contains (parts[part].packageId);
}
// Takes a snapshot with one line per entry: its path, a tab and what it is. Of a file only the
// size is noted, so a change of content that keeps the length does not show.
juce::StringArray listTree()
{
    namespace fs = std::filesystem;
    juce::StringArray lines;

    auto describe = [] (const fs::path& path) -> juce::String
    {
        std::error_code error;
        // Looks at the entry itself, so a link is listed as a link with its target, even if that
        // target is a folder or is gone.
        const auto status = fs::symlink_status (path, error);

        if (error)
            return "unreadable: " + juce::String (error.message());

        if (fs::is_symlink (status))
            return "link to " + juce::String (fs::read_symlink (path, error).string());

        if (fs::is_directory (status))
            return "folder";

        if (fs::is_regular_file (status))
            return "file of " + juce::String ((juce::int64) fs::file_size (path, error)) + " bytes";

        return "other";
    };

    for (auto root : { "/Library", "/opt", "/home" })
    {
        std::error_code error;
        lines.add (juce::String (root) + "\t" + describe (root));

        for (fs::recursive_directory_iterator it (root, fs::directory_options::none, error), end; it != end; it.increment (error))
        {
            if (error)
            {
                lines.add ("listing failed: " + juce::String (error.message()));
                break;
            }

            lines.add (juce::String (it->path().string()) + "\t" + describe (it->path()));
        }
    }

    // Directory order is unspecified; sorting, with case told apart, makes two snapshots
    // comparable.
    lines.sort (false);
    return lines;
}

juce::StringArray entriesUnder (const juce::StringArray& listing, const juce::StringArray& paths)
{
    juce::StringArray result;

    for (auto& line : listing)
    {
        const auto path = line.upToFirstOccurrenceOf ("\t", false, false);

        for (auto& top : paths)
        {
            // The added slash keeps a path from matching longer names: ".../draskell/narvo" does
            // not take in ".../draskell/narvo-legacy".
            if (path == top || path.startsWith (top + "/"))
            {
                result.add (line);
                // One match is enough, or a line under two overlapping paths would be added twice.
                break;
            }
        }
    }

    return result;
}

// Works on its own copy of the listing. A line goes only if it matches in full, description
// included.
juce::StringArray without (juce::StringArray listing, const juce::StringArray& lines)
{
    for (auto& line : lines)
        listing.removeString (line);

    return listing;
}

// Lines only in expected get a minus, lines only in actual a plus, so a file whose size changed
// appears as both. Order and repeats do not count; an empty result means no difference.
std::string differences (const juce::StringArray& expected, const juce::StringArray& actual)
{
    juce::String result;

    for (auto& line : expected)
        if (! actual.contains (line))
            result << "- " << line << "\n";

    for (auto& line : actual)
        if (! expected.contains (line))
            result << "+ " << line << "\n";

    return result.toStdString();
}

// Resolves links in the parent folder only, so an entry that is itself a link keeps its own name.
// If the parent cannot be resolved, the path comes back unchanged.
juce::String physicalPath (const juce::String& path)
{
    const juce::File entry (path);
    char resolved[PATH_MAX];

    if (realpath (entry.getParentDirectory().getFullPathName().toRawUTF8(), resolved) == nullptr)
        return path;

    return juce::File (resolved).getChildFile (entry.getFileName()).getFullPathName();
}

void plantCanaries (PayloadTestSupport::SandboxFiles& sandbox)
{
    // Neighbours of the parts that lie outside their paths: other products, a name differing only
    // in case, names with something added, one format's name in another's folder, and a copy under
    // the home folder.
    const char* const files[] = {
        "/Library/Application Support/Avid/notes.txt",
        "/Library/Application Support/Avid/Audio/readme.txt",
        "/Library/Application Support/Avid/Audio/Plug-Ins/other.aaxplugin/Contents/payload.bin",
        "/Library/Application Support/Avid/Audio/Plug-Ins/Narvo.aaxplugin/Contents/payload.bin",
        "/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin.bak",
        "/Library/Audio/Plug-Ins/readme.txt",
        "/Library/Audio/Plug-Ins/HAL/driver.bin",
        "/Library/Audio/Plug-Ins/Components/list.txt",
        "/Library/Audio/Plug-Ins/Components/other.component/Contents/payload.bin",
        "/Library/Audio/Plug-Ins/Components/narvo.component.bak",
        "/Library/Audio/Plug-Ins/VST/list.txt",
        "/Library/Audio/Plug-Ins/VST/other.vst/Contents/payload.bin",
        "/Library/Audio/Plug-Ins/VST/narvo.vst3/Contents/payload.bin",
        "/Library/Audio/Plug-Ins/VST3/list.txt",
        "/Library/Audio/Plug-Ins/VST3/other.vst3/Contents/payload.bin",
        "/Library/Audio/Plug-Ins/VST3/narvo.vst/Contents/payload.bin",
        "/Library/Audio/Plug-Ins/VST3/narvo.vst3.bak",
        "/opt/other/file.txt",
        "/opt/Application Support/list.txt",
        "/opt/Application Support/other-maker/narvo/data.bin",
        "/opt/Application Support/draskell/list.txt",
        "/opt/Application Support/draskell/other/data.bin",
        "/opt/Application Support/draskell/narvo-legacy/data.bin",
        "~/Documents/notes.txt",
        "~/Documents/narvo/mine.preset",
        "~/Documents/draskell/narvo.preset",
        "~/Documents/draskell/other/mine.preset",
        "~/Library/Audio/Plug-Ins/VST3/narvo.vst3/Contents/payload.bin",
        "~/.config/other/settings",
    };

    // These reveal a removal that also tidies away empty folders.
    const char* const emptyFolders[] = {
        "/Library/Audio/Plug-Ins/Empty",
        "/opt/Application Support/draskell/empty",
        "~/Documents/Empty",
    };

    auto resolve = [] (const char* path)
    {
        return juce::String (path).startsWith ("~/") ? juce::String (std::getenv ("HOME")) + (path + 1) : juce::String (path);
    };

    for (auto path : files)
    {
        sandbox.file (resolve (path));
        // Each file holds its own path, so "/opt/other/file.txt" is listed as a file of 19 bytes.
        EXPECT_TRUE (juce::File (resolve (path)).replaceWithText (resolve (path))) << path;
    }

    for (auto path : emptyFolders)
        sandbox.folder (resolve (path));
}

void addCanaryReceipts (PayloadTestSupport::ReceiptDatabase& receipts)
{
    // Near misses of the real ids: a bare prefix, longer names, another product, and one with an x
    // for a dot, which would match if the AU id were read as a regular expression.
    for (auto id : { "com.draskell.narvo", "com.draskell.narvo.vst3.beta", "com.draskell.other.vst", "com.draskellxnarvo.au", "com.draskell.narvo.commons" })
        receipts.add (id);
}

// The thread creates the release file itself after a minute without release(), so whatever waits
// for the file is not held for good. It starts at once, so the members it uses must be constructed
// before it.
PromptRelease::PromptRelease()
    : file (folder.file.getChildFile ("release"))
    , valve ([this]
             {
        if (! released.wait (60000))
            release(); })
{
}

PromptRelease::~PromptRelease()
{
    // Wakes the thread first; otherwise join could wait out the rest of the minute.
    release();
    valve.join();
}

// May run more than once, by the test, the thread and the destructor: creating a file that exists
// succeeds.
void PromptRelease::release()
{
    EXPECT_TRUE (file.create().wasOk()) << file.getFullPathName();
    released.signal();
}

ReadOnlyBind::ReadOnlyBind (const juce::String& folder)
    : path (folder.toStdString())
{
    // Two calls are needed because Linux ignores the read-only flag when a bind mount is first
    // made; the remount applies it. The folder is bound onto itself, so its path stays the same.
    // Mounting needs the matching privilege.
    mounted = mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0
              && mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    EXPECT_TRUE (mounted) << "cannot bind " << path << " read-only: " << strerror (errno);
}

// Detaches lazily, so the unmount does not fail because something still has the folder open.
ReadOnlyBind::~ReadOnlyBind() { umount2 (path.c_str(), MNT_DETACH); }
} // namespace RunTestSupport
