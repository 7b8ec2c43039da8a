// narvo-uninstall: removes narvo from a Mac without a window or a prompt, for
// the fleet managers (Munki, Jamf) that run it as root on Macs nobody sits at.
// The usage text below says what it does and how it ends.

#include "payloads/FolderPayloads.h"
#include "process/Process.h"
#include "uninstall/RemovalCommand.h"
#include "uninstall/ToolReport.h"
#include "uninstall/UninstallRun.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <pwd.h>
#include <unistd.h>

namespace
{
constexpr int usageStatus = 2;
const char* const toolName = "narvo-uninstall";

const char* const usageText =
    "usage: narvo-uninstall [--presets-of USER]... [--json]\n"
    "       narvo-uninstall --check [--presets-of USER]... [--json]\n"
    "       narvo-uninstall --dry-run [--presets-of USER]... [--json]\n"
    "       narvo-uninstall --help | --version\n"
    "\n"
    "Removes narvo: its four plug-in bundles, its shared folder, the receipts\n"
    "of its five installer packages and, for each USER, the presets in that\n"
    "user's Documents, removed with that user's own rights, never root's.\n"
    "Then it checks what is left and prints a report.\n"
    "\n"
    "  --check           change nothing; print what is present\n"
    "  --dry-run         change nothing; print the commands a run would run\n"
    "  --presets-of USER also remove USER's presets (may be given again)\n"
    "  --json            print the report as JSON\n"
    "  --help            print this text\n"
    "  --version         print the version\n"
    "\n"
    "A run needs root. Exit status: 0 when nothing found is left (also when\n"
    "nothing was found), 1 when anything is left or could not be checked;\n"
    "--check: 0 when any part is present or cannot be ruled out, 1 when none\n"
    "is; --dry-run: 0. 2: a usage error or a run not started as root, and\n"
    "nothing is removed.\n";

struct UsageError
{
    juce::String message;
};

struct Options
{
    bool check = false;
    bool dryRun = false;
    bool json = false;
    bool help = false;
    bool version = false;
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
        else if (arg == "--dry-run")
            options.dryRun = true;
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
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
            throw UsageError { "unknown option '" + arg + "' (see " + toolName + " --help)" };
        }
    }

    if (options.check && options.dryRun)
        throw UsageError { "--check and --dry-run cannot be given together" };

    return options;
}

// The home folder that the user database gives for the user, under the one
// rule for home folders: one that cannot name the preset folder exactly
// could make the script remove something other than what was checked, so
// such a user is refused.
juce::File homeFolderOf (const juce::String& user)
{
    const passwd* entry = getpwnam (user.toRawUTF8());

    if (entry == nullptr)
        throw UsageError { "no user '" + user + "' in the user database" };

    const std::string home = entry->pw_dir != nullptr ? entry->pw_dir : "";

    const auto asText = [&home]
    { return juce::String::fromUTF8 (home.data(), (int) home.size()); };

    // The path is named only where it reads as the text it is.
    if (const auto problem = homeFolderProblem (home); problem.isNotEmpty())
        throw UsageError { "user '" + user + "': " + problem + (! home.empty() && survivesAsText (home) ? ": '" + asText() + "'" : juce::String()) };

    return juce::File (asText());
}

// The environment of the script's shell. On macOS an exact one, with the
// PATH that do shell script gives the app, so that no folder of the caller's
// PATH can stand in for sudo, rm or pkgutil. On Linux the program's own, so
// that the stand-ins first on PATH (and their settings) are found.
std::optional<std::vector<std::string>> scriptEnvironment()
{
#if JUCE_MAC
    return std::vector<std::string> { "PATH=/usr/bin:/bin:/usr/sbin:/sbin" };
#else
    return std::nullopt;
#endif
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
    if (const int error = runWithShell (script, true, scriptEnvironment()); error != 0)
    {
        std::fprintf (stderr, "%s: cannot start /bin/sh: %s\n", toolName, std::strerror (error));
        return CommandOutcome::failed;
    }

    return CommandOutcome::ran;
}

// Writes the text to standard output. A reader that has gone (SIGPIPE is
// ignored, so the write fails with EPIPE) does not change what the run did:
// the status stays the run's, and one line on standard error says so.
void print (const juce::String& text)
{
    const char* data = text.toRawUTF8();
    size_t left = text.getNumBytesAsUTF8();

    while (left > 0)
    {
        const auto written = write (STDOUT_FILENO, data, left);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            std::fprintf (stderr, "%s: cannot write the report: %s\n", toolName, std::strerror (written < 0 ? errno : EIO));
            return;
        }

        data += written;
        left -= (size_t) written;
    }
}

int runTool (const Options& options)
{
    if (options.help)
    {
        print (usageText);
        return 0;
    }

    if (options.version)
    {
        print (juce::String (toolName) + " " + JUCE_APPLICATION_VERSION_STRING + "\n");
        return 0;
    }

    juce::OwnedArray<Payload> payloads;
    UninstallRun::makeStandardPayloads (payloads, false);

    for (auto& user : options.users)
        payloads.add (new UserPresetsPayload (user, homeFolderOf (user), identityOf (user)));

    // A check and a dry run change nothing, so they need no root.
    if (! options.check && ! options.dryRun && geteuid() != 0)
        throw UsageError { "must be run as root (for example with sudo); nothing was removed" };

    UninstallRun run (payloads);

    if (options.check)
    {
        run.collect();
        const auto result = run.getResult();
        print (options.json ? ToolReport::checkJson (result) : ToolReport::checkText (result));
        return result.nothingFound ? 1 : 0;
    }

    if (options.dryRun)
    {
        run.collect();
        const auto commands = run.getCommands();
        print (options.json ? ToolReport::dryRunJson (commands) : ToolReport::dryRunText (commands));
        return 0;
    }

    run.perform (runScript);
    const auto result = run.getResult();
    print (options.json ? ToolReport::runJson (result) : ToolReport::runText (result));
    return result.allRemoved ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Before anything else: a closed standard stream, an ignored SIGCHLD or
    // a reader that goes away must not change what the run does.
    Process::prepareProcessState();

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
        // A script the composer refused: nothing was removed.
        std::fprintf (stderr, "%s: the uninstall stopped because of an error: %s\n", toolName, error.what());
        return 1;
    }
}
