// narvo-uninstall: removes narvo from a Mac without a window or a prompt, for
// the fleet managers (Munki, Jamf) that run it as root on Macs nobody sits at.
// The usage text below says what it does and how it ends.

#include "cli/ToolSignals.h"
#include "payloads/FolderPayloads.h"
#include "process/Process.h"
#include "uninstall/RemovalCommand.h"
#include "uninstall/ToolReport.h"
#include "uninstall/UninstallRun.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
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
    "nothing is removed.\n"
    "\n"
    "Signals: SIGINT, SIGTERM or SIGHUP before the removal begins cancels the\n"
    "run: nothing is removed, and the status is 128 + the signal. Once it has\n"
    "begun they are held: the removal (in a session of its own, out of the\n"
    "terminal's reach) and the presets go to their end, the report is\n"
    "printed, and the status is the run's.\n"
    "\n"
    "A user's presets are removed in a child that has that user's ids and\n"
    "groups, a session of its own, no terminal, an environment of its own and\n"
    "at most 5 minutes; past them it is ended and the presets are reported as\n"
    "left. A user with uid 0 has its presets removed only when every folder\n"
    "from its home down is root's alone.\n";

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

// How long a user's removal may take. The test build shortens it, so that a
// test of a child that never ends does not take minutes.
#ifdef NARVO_UNINSTALL_USER_TIME_LIMIT_MS
constexpr std::chrono::milliseconds userTimeLimit { NARVO_UNINSTALL_USER_TIME_LIMIT_MS };
#else
constexpr auto userTimeLimit = userRemovalTimeLimit;
#endif

// The user's presets part, from the one lookup of the user. Its home folder
// is under the one rule for home folders: one that cannot name the preset
// folder exactly could make the removal reach something other than what was
// checked, so such a user is refused. A name that no user has is a usage
// error; a uid that no user has (stat gives postinstall the console's owner
// as a number when it has no name) is not: the rest is removed, and the
// presets are reported as left.
Payload* presetsOf (const juce::String& user)
{
    juce::String problem;
    const auto account = lookUpUser (user.toStdString(), problem);

    if (! account.has_value())
    {
        if (user.containsOnly ("0123456789"))
            return new UserPresetsPayload (user, problem);

        throw UsageError { problem };
    }

    const auto& home = account->home;

    // The path is named only where it reads as the text it is.
    if (const auto problemWithHome = homeFolderProblem (home); problemWithHome.isNotEmpty())
        throw UsageError { "user '" + user + "': " + problemWithHome
                           + (! home.empty() && survivesAsText (home) ? ": '" + juce::String::fromUTF8 (home.data(), (int) home.size()) + "'" : juce::String()) };

    return new UserPresetsPayload (user, *account, userTimeLimit);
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

// Runs the script with /bin/sh and waits for it. What the script's commands
// print goes to standard error, so that standard output holds only the report.
// It runs in a session of its own, so that no signal of the terminal's cuts
// it short.
CommandOutcome runScript (const juce::String& script)
{
    // When the shell cannot start, nothing ran; verification reports
    // everything as left.
    if (const int error = runWithShell (script, true, scriptEnvironment(), true); error != 0)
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
    if (! Process::writeAll (STDOUT_FILENO, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        std::fprintf (stderr, "%s: cannot write the report: %s\n", toolName, std::strerror (errno));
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
        payloads.add (presetsOf (user));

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

    // From before the first look until the run has ended.
    ToolSignals::install();
    ToolSignals::watch (&run);
    run.perform (runScript);
    ToolSignals::watch (nullptr);

    if (run.wasCancelled())
    {
        const int signal = ToolSignals::received();
        std::fprintf (stderr, "%s: cancelled by %s before the removal began; nothing was removed\n", toolName, ToolSignals::nameOf (signal));
        return 128 + signal;
    }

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
