// Times the uninstall run against its floor, a POSIX shell script that makes
// the same receipt queries and runs the same removal command through the
// same tools. Rounds alternate which side goes first; before each side all
// six parts of the product are put in place afresh.
//
//   RunBenchmark SHELL_SCRIPT ROUNDS WARMUP_ROUNDS
//
// Runs only inside tests/sandbox/sandbox.sh, with the stand-ins first on PATH
// and STANDIN_RECEIPTS_DIR, STANDIN_LOG and STANDIN_PROMPT=accept set. What
// the run and the tools print goes to /dev/null; the figures go to the
// original standard output, one line per measured round:
//
//   round DIALOG_US SHELL_US DIALOG_TASKS SHELL_TASKS
//
// then one line with the tool calls of the last round, per side:
//
//   calls DIALOG_QUERIES DIALOG_MOST_PER_ID DIALOG_COMMANDS SHELL_QUERIES SHELL_MOST_PER_ID SHELL_COMMANDS
//
// A task is a process or thread created in the sandbox's PID namespace while
// the side ran (the namespace's last PID before and after), so every
// process, however it was started, is counted.

#include "ui/UninstallerDialog.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
struct Part
{
    juce::File folder;
    juce::String receipt; // empty: the part has no installer package
};

struct Calls
{
    int queries = 0;
    int mostQueriesForOneId = 0;
    int commands = 0;
};

struct Side
{
    long long microseconds = 0;
    long long tasks = 0;
    Calls calls;
};

[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "RunBenchmark: %s\n", message.toRawUTF8());
    std::exit (1);
}

juce::String requiredEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    if (value == nullptr || *value == 0)
        fail (juce::String (name) + " is not set");
    return value;
}

// The parts in payload order, where the product looks for them.
std::vector<Part> productParts()
{
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    return {
        { juce::File ("/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin"), "com.draskell.narvo.aax" },
        { juce::File ("/Library/Audio/Plug-Ins/Components/narvo.component"), "com.draskell.narvo.au" },
        { juce::File ("/Library/Audio/Plug-Ins/VST/narvo.vst"), "com.draskell.narvo.vst" },
        { juce::File ("/Library/Audio/Plug-Ins/VST3/narvo.vst3"), "com.draskell.narvo.vst3" },
        { common.getChildFile ("Application Support").getChildFile ("draskell").getChildFile ("narvo"), "com.draskell.narvo.common" },
        { documents.getChildFile ("draskell").getChildFile ("narvo"), {} },
    };
}

// Each part becomes a folder holding one file, as a bundle does; each
// receipt an empty file named by its identifier.
void installParts (const std::vector<Part>& parts, const juce::File& receipts)
{
    for (const auto& part : parts)
    {
        if (part.folder.getChildFile ("Contents").getChildFile ("Info.plist").create().failed())
            fail ("cannot create " + part.folder.getFullPathName());

        if (part.receipt.isNotEmpty() && receipts.getChildFile (part.receipt).create().failed())
            fail ("cannot create the receipt " + part.receipt);
    }
}

juce::StringArray leftovers (const std::vector<Part>& parts, const juce::File& receipts)
{
    juce::StringArray left;

    for (const auto& part : parts)
    {
        if (part.folder.exists())
            left.add (part.folder.getFullPathName());
        if (part.receipt.isNotEmpty() && receipts.getChildFile (part.receipt).exists())
            left.add ("receipt " + part.receipt);
    }

    return left;
}

long long lastPid()
{
    const auto text = juce::File ("/proc/sys/kernel/ns_last_pid").loadFileAsString();
    if (text.isEmpty())
        fail ("cannot read /proc/sys/kernel/ns_last_pid");
    return text.getLargeIntValue();
}

long long nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
}

// One line per stand-in call: the tool's name, then its arguments, TAB-separated.
Calls readCalls (const juce::File& log)
{
    Calls calls;
    std::map<juce::String, int> queriesPerId;

    juce::StringArray lines;
    log.readLines (lines);

    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        if (fields.isEmpty())
            continue;

        if (fields[0] == "osascript")
            ++calls.commands;
        else if (fields[0] == "pkgutil" && fields[1].startsWith ("--pkgs="))
            calls.mostQueriesForOneId = juce::jmax (calls.mostQueriesForOneId, ++queriesPerId[fields[1]]);
    }

    for (const auto& entry : queriesPerId)
        calls.queries += entry.second;

    return calls;
}

Side runDialog (const std::vector<Part>& parts, const juce::File& receipts, const juce::File& log)
{
    installParts (parts, receipts);
    log.deleteFile();

    UninstallerDialog dialog;
    dialog.setSize (700, 600);
    dialog.presetsBox.setSelectedId (2, juce::dontSendNotification);

    Side side;
    const auto pidBefore = lastPid();
    const auto start = nowMicroseconds();
    dialog.buttonClicked (&dialog.uninstallButton);
    side.microseconds = nowMicroseconds() - start;
    side.tasks = lastPid() - pidBefore;

    if (! dialog.uninstallDone)
        fail ("the dialog did not reach its finished state");

    const auto left = leftovers (parts, receipts);
    if (! left.isEmpty())
        fail ("the dialog's run left in place: " + left.joinIntoString (", "));

    side.calls = readCalls (log);
    return side;
}

Side runShell (const juce::String& script, const std::vector<Part>& parts, const juce::File& receipts, const juce::File& log)
{
    installParts (parts, receipts);
    log.deleteFile();

    juce::StringArray args { "sh", script };
    for (const auto& part : parts)
        args.add (part.folder.getFullPathName());

    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back (const_cast<char*> (arg.toRawUTF8()));
    argv.push_back (nullptr);

    Side side;
    const auto pidBefore = lastPid();
    const auto start = nowMicroseconds();

    pid_t child = 0;
    if (posix_spawn (&child, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
        fail ("cannot start /bin/sh");
    int status = 0;
    waitpid (child, &status, 0);

    side.microseconds = nowMicroseconds() - start;
    side.tasks = lastPid() - pidBefore;

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        fail ("the shell script's run failed (status " + juce::String (WEXITSTATUS (status)) + ")");

    const auto left = leftovers (parts, receipts);
    if (! left.isEmpty())
        fail ("the shell script's run left in place: " + left.joinIntoString (", "));

    side.calls = readCalls (log);
    return side;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        fail ("usage: RunBenchmark SHELL_SCRIPT ROUNDS WARMUP_ROUNDS");

    // The run removes what it finds under /Library, /opt and HOME.
    if (std::getenv ("UNINSTALLER_SANDBOX") == nullptr)
        fail ("runs only inside tests/sandbox/sandbox.sh");

    const juce::String script (argv[1]);
    const int rounds = atoi (argv[2]);
    const int warmupRounds = atoi (argv[3]);

    if (requiredEnvironment ("STANDIN_PROMPT") != "accept")
        fail ("STANDIN_PROMPT must be accept");

    const juce::File receipts (requiredEnvironment ("STANDIN_RECEIPTS_DIR"));
    const juce::File log (requiredEnvironment ("STANDIN_LOG"));
    if (! receipts.createDirectory())
        fail ("cannot create " + receipts.getFullPathName());

    // The figures keep the original standard output; the run and the tools
    // print to /dev/null.
    FILE* figures = fdopen (dup (STDOUT_FILENO), "w");
    const int devNull = open ("/dev/null", O_WRONLY);
    if (figures == nullptr || devNull < 0 || dup2 (devNull, STDOUT_FILENO) < 0)
        fail ("cannot redirect standard output");

    juce::ScopedJuceInitialiser_GUI juce;
    const auto parts = productParts();

    Side dialog, shell;
    for (int round = -warmupRounds; round < rounds; ++round)
    {
        // Alternate the order, so that neither side always runs on the other's leftovers.
        if (round % 2 == 0)
        {
            dialog = runDialog (parts, receipts, log);
            shell = runShell (script, parts, receipts, log);
        }
        else
        {
            shell = runShell (script, parts, receipts, log);
            dialog = runDialog (parts, receipts, log);
        }

        if (round >= 0)
            std::fprintf (figures, "round %lld %lld %lld %lld\n", dialog.microseconds, shell.microseconds, dialog.tasks, shell.tasks);
    }

    std::fprintf (figures,
                  "calls %d %d %d %d %d %d\n",
                  dialog.calls.queries,
                  dialog.calls.mostQueriesForOneId,
                  dialog.calls.commands,
                  shell.calls.queries,
                  shell.calls.mostQueriesForOneId,
                  shell.calls.commands);
    std::fclose (figures);
    return 0;
}
