// narvo-uninstall: removes narvo from a Mac without a window or a prompt, for
// the fleet managers (Munki, Jamf) that run it as root on Macs nobody sits at.
//
//   narvo-uninstall [--presets-of USER]... [--json]
//   narvo-uninstall --check [--presets-of USER]... [--json]
//
// The run removes whatever is present of the four bundles, the shared folder
// and the five receipts with the same script the app runs, through /bin/sh,
// and the preset folder of each USER with /bin/rm as that USER, never as
// root; then it verifies and prints the same reports and summary as the
// app's log. --check changes nothing and prints
// what is present.
//
// Exit status: the run gives 0 when nothing that it found is left (also when
// it found nothing), 1 when anything is left; --check gives 0 when any part is
// present, 1 when none is. 2: a usage error, or a run not started as root;
// one line on standard error says why, and nothing is removed.

#include "payloads/FolderPayloads.h"
#include "uninstall/RemovalCommand.h"
#include "uninstall/UninstallRun.h"
#include <cstdio>
#include <cstring>
#include <limits>
#include <pwd.h>
#include <unistd.h>

namespace
{
constexpr int usageStatus = 2;
const char* const toolName = "narvo-uninstall";

struct UsageError
{
    juce::String message;
};

struct Options
{
    bool check = false;
    bool json = false;
    juce::StringArray users;
};

Options parse (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
            throw UsageError { "argument " + juce::String (i) + " is not valid UTF-8" };

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8 (argv[i]);

        if (arg == "--check")
            options.check = true;
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--presets-of" || arg.startsWith ("--presets-of="))
        {
            const auto user = arg.contains ("=") ? arg.fromFirstOccurrenceOf ("=", false, false)
                                                 : (i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String());

            if (user.isEmpty())
                throw UsageError { "--presets-of needs a user name" };

            options.users.add (user);
        }
        else
        {
            throw UsageError { "unknown option '" + arg + "' (usage: " + toolName + " [--check] [--json] [--presets-of USER]...)" };
        }
    }

    return options;
}

// The home folder that the user database gives for the user. A folder that is
// not an absolute path, or that a juce::String cannot hold byte for byte,
// could make the script remove something other than what was checked, so
// such a user is refused.
juce::File homeFolderOf (const juce::String& user)
{
    const passwd* entry = getpwnam (user.toRawUTF8());

    if (entry == nullptr)
        throw UsageError { "no user '" + user + "' in the user database" };

    const std::string home = entry->pw_dir != nullptr ? entry->pw_dir : "";

    if (! survivesAsText (home))
        throw UsageError { "the home folder of '" + user + "' is not valid UTF-8" };

    const auto path = juce::String::fromUTF8 (home.data(), (int) home.size());

    if (! path.startsWithChar ('/'))
        throw UsageError { "the home folder of '" + user + "' is not an absolute path: '" + path + "'" };

    return juce::File (path);
}

// The ids and groups the user's preset folder is removed with: never root's
// own, since the folder lies in a tree that the user controls.
Process::Identity identityOf (const juce::String& user)
{
    if (auto identity = Process::identityOf (user.toStdString()))
        return *identity;

    throw UsageError { "cannot take the user and group ids of '" + user + "' from the user database" };
}

// Runs the script with /bin/sh and waits for it. What the script's commands
// print goes to standard error, so that standard output holds only the report.
CommandOutcome runScript (const juce::String& script)
{
    // When the shell cannot start, nothing ran; verification reports
    // everything as left.
    if (const int error = runWithShell (script, true); error != 0)
    {
        std::fprintf (stderr, "%s: cannot start /bin/sh: %s\n", toolName, std::strerror (error));
        return CommandOutcome::failed;
    }

    return CommandOutcome::ran;
}

void print (const juce::String& text)
{
    const auto lf = text.replace ("\r\n", "\n");
    std::fwrite (lf.toRawUTF8(), 1, lf.getNumBytesAsUTF8(), stdout);
    std::fflush (stdout);
}

juce::var toArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> array;

    for (auto& text : texts)
        array.add (text);

    return array;
}

juce::var toArray (const juce::Array<juce::String>& texts)
{
    return toArray (juce::StringArray (texts.begin(), texts.size()));
}

juce::var checkResult (juce::OwnedArray<Payload>& payloads, bool installed)
{
    juce::Array<juce::var> parts;

    for (auto* payload : payloads)
    {
        auto part = std::make_unique<juce::DynamicObject>();
        part->setProperty ("name", payload->getName());
        part->setProperty ("paths", toArray (payload->files));
        part->setProperty ("receipts", toArray (payload->packages));
        parts.add (part.release());
    }

    auto result = std::make_unique<juce::DynamicObject>();
    result->setProperty ("installed", installed);
    result->setProperty ("parts", parts);
    return result.release();
}

juce::var runResult (juce::OwnedArray<Payload>& payloads, const UninstallRun& run, bool nothingFound)
{
    juce::Array<juce::var> parts;

    for (auto* payload : payloads)
    {
        auto found = std::make_unique<juce::DynamicObject>();
        found->setProperty ("paths", toArray (payload->files));
        found->setProperty ("receipts", toArray (payload->packages));

        auto left = std::make_unique<juce::DynamicObject>();
        left->setProperty ("paths", toArray (payload->filesLeft));
        left->setProperty ("receipts", toArray (payload->packagesLeft));

        auto part = std::make_unique<juce::DynamicObject>();
        part->setProperty ("name", payload->getName());
        part->setProperty ("found", found.release());
        part->setProperty ("left", left.release());
        part->setProperty ("removed", payload->filesLeft.isEmpty() && payload->packagesLeft.isEmpty());
        part->setProperty ("report", payload->report.replace ("\r\n", "\n"));
        parts.add (part.release());
    }

    auto result = std::make_unique<juce::DynamicObject>();
    result->setProperty ("parts", parts);
    result->setProperty ("nothingFound", nothingFound);
    result->setProperty ("allRemoved", run.allRemoved());
    result->setProperty ("summary", (nothingFound ? UninstallRun::nothingFoundText : UninstallRun::summaryText (run.allRemoved())).replace ("\r\n", "\n"));
    return result.release();
}

juce::String checkText (juce::OwnedArray<Payload>& payloads, bool installed)
{
    if (! installed)
        return UninstallRun::nothingFoundText + "\n";

    juce::String text;

    for (auto* payload : payloads)
    {
        for (auto& path : payload->files)
            text << payload->getName() << ": " << path << "\n";

        for (auto& id : payload->packages)
            text << payload->getName() << ": installation package " << id << "\n";
    }

    return text;
}

int runTool (const Options& options)
{
    juce::OwnedArray<Payload> payloads;
    UninstallRun::makeStandardPayloads (payloads, false);

    for (auto& user : options.users)
        payloads.add (new UserPresetsPayload (user, homeFolderOf (user), identityOf (user)));

    if (! options.check && geteuid() != 0)
        throw UsageError { "must be run as root (for example with sudo); nothing was removed" };

    UninstallRun run (payloads);

    if (options.check)
    {
        run.collect();
        const bool installed = ! run.foundNothing();
        print (options.json ? juce::JSON::toString (checkResult (payloads, installed)) + "\n" : checkText (payloads, installed));
        return installed ? 0 : 1;
    }

    run.perform (runScript);
    const bool nothingFound = run.foundNothing();

    if (options.json)
        print (juce::JSON::toString (runResult (payloads, run, nothingFound)) + "\n");
    else
        print (run.getLog() + (nothingFound ? "\n" : ""));

    return run.allRemoved() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        return runTool (parse (argc, argv));
    }
    catch (const UsageError& error)
    {
        std::fprintf (stderr, "%s: %s\n", toolName, error.message.toRawUTF8());
        return usageStatus;
    }
    catch (const std::exception& error)
    {
        // A receipt query that could not start: what was left is unknown.
        std::fprintf (stderr, "%s: the uninstall stopped because of an error: %s\n", toolName, error.what());
        return 1;
    }
}
