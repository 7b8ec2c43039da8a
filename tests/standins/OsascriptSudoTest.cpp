#include "support/Support.h"
#include <chrono>
#include <gtest/gtest.h>
#include <pty.h>
#include <thread>

using namespace testsupport;

namespace
{
const std::string osascript = standinsDir().toStdString() + "/osascript";
const std::string sudo = standinsDir().toStdString() + "/sudo";

// A temporary folder with a "shell" for osascript to run scripts with,
// which records how it was called instead of running anything.
struct RecorderFixture : testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a target that
        // was not built gives this message and not a row of misleading failures.
        ASSERT_TRUE (isExecutable (osascript)) << osascript << " is missing: build the standin_osascript target";
        ASSERT_TRUE (isExecutable (sudo)) << sudo << " is missing: build the standin_sudo target";

        const std::string record = "printf '%s' \"$1\" > " + temp.path().toStdString() + "/flag\n"
                                   + "printf '%s' \"$2\" > " + temp.path().toStdString() + "/script\n"
                                   + "printf '%s' \"${STANDIN_PRIVILEGED-unset}\" > " + temp.path().toStdString() + "/privileged\n";
        writeFile (recorder, "#!/bin/sh\n" + record);
        chmod (recorder.c_str(), 0755);
    }

    // Puts the program's name in front of the arguments and makes the recorder the shell. emplace
    // leaves an existing key alone, so a test may pass its own STANDIN_SH.
    ProcessResult osascriptWith (std::vector<std::string> arguments, std::map<std::string, std::string> environment = {})
    {
        arguments.insert (arguments.begin(), osascript);
        environment.emplace ("STANDIN_SH", recorder);
        return runProcess (arguments, standinEnvironment (environment), temp.path().toStdString());
    }

    // The recorder writes this file on each run, so its presence means a script ran at some time
    // since the file was last removed.
    bool scriptRan() const { return exists (temp.path().toStdString() + "/script"); }
    std::string recordedScript() const { return readFile (temp.path().toStdString() + "/script"); }
    std::string recordedPrivilege() const { return readFile (temp.path().toStdString() + "/privileged"); }

    TempFolder temp;
    // Declared after temp because members are initialised in order of declaration and this path is
    // built from temp's.
    const std::string recorder = temp.path().toStdString() + "/recording-sh";
};

using OsascriptStandin = RecorderFixture;

// The statements here run in the real /bin/sh.
ProcessResult runInShell (const std::string& statement, std::map<std::string, std::string> environment = {})
{
    // The working folder is fixed to /tmp, which the "pwd" case below expects to see.
    return runProcess ({ osascript, "-e", statement }, standinEnvironment (environment), "/tmp");
}
} // namespace

TEST_F (OsascriptStandin, ReadsTheLiteralByAppleScriptsRules)
{
    struct Case
    {
        const char* statement;
        const char* script;
    };

    // The statements are mostly raw strings, so their backslashes reach osascript as written:
    // \\\"\\n is read as a backslash, a quote, a backslash and the letter n, not as a newline. The
    // last statement joins a raw string to an ordinary one, because a raw string does not turn
    // \xc3\xa9 into bytes.
    const Case cases[] = {
        { R"(do shell script "plain text")", "plain text" },
        { R"(do shell script "")", "" },
        { R"(do shell script "a\"b")", "a\"b" },
        { R"(do shell script "a\\b")", "a\\b" },
        { R"(do shell script "x\ny\rz\tw")", "x\ny\rz\tw" },
        { R"(do shell script "\\\"\\n")", "\\\"\\n" },
        { "do shell script \"raw\nline\rbreaks\tand tab\"", "raw\nline\rbreaks\tand tab" },
        { R"(do shell script "it's $HOME `x` ; caf)"
          "\xc3\xa9\"",
          "it's $HOME `x` ; caf\xc3\xa9" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.statement);
        // Without this the record of the case before would make scriptRan true even if this case
        // ran nothing.
        std::remove ((temp.path().toStdString() + "/script").c_str());

        const auto result = osascriptWith ({ "-e", c.statement });

        EXPECT_EQ (result.status, 0) << result.err;
        EXPECT_EQ (result.err, std::string());
        ASSERT_TRUE (scriptRan());
        EXPECT_EQ (readFile (temp.path().toStdString() + "/flag"), "-c");
        EXPECT_EQ (recordedScript(), c.script);
    }
}

TEST_F (OsascriptStandin, SyntaxErrorsRunNothing)
{
    struct Case
    {
        const char* statement;
        const char* errors;
    };

    // The two numbers are the start and end of the offending text, counted from 0. The opening
    // quote is at 16, so in "a\qb" the backslash is at 18 and the pair ends at 20. An unfinished
    // literal is reported at the end of the statement, as 20:20 for "abc. Text after the closing
    // quote is reported from 19 to the end, with the space before it included.
    const Case cases[] = {
        { R"(do shell script "a\qb")", "18:20: syntax error: Expected \"\"\" but found unknown token. (-2741)\n" },
        { R"(do shell script "a\'b")", "18:20: syntax error: Expected \"\"\" but found unknown token. (-2741)\n" },
        { R"(do shell script "ok\" then \$")", "27:29: syntax error: Expected \"\"\" but found unknown token. (-2741)\n" },
        { R"(do shell script "abc)", "20:20: syntax error: Expected \"\"\" but found end of script. (-2741)\n" },
        { R"(do shell script "abc\")", "22:22: syntax error: Expected \"\"\" but found end of script. (-2741)\n" },
        { R"(do shell script "abc\)", "21:21: syntax error: Expected \"\"\" but found end of script. (-2741)\n" },
        { R"(do shell script "a" extra)", "19:25: syntax error: Expected end of line, etc. but found unknown token. (-2741)\n" },
        { R"(do shell script "a""b")", "19:22: syntax error: Expected end of line, etc. but found unknown token. (-2741)\n" },
        { R"(do shell script "a" with administrator privilegesX)", "19:50: syntax error: Expected end of line, etc. but found unknown token. (-2741)\n" },
        { R"(do shell script "a" with  administrator privileges)", "19:50: syntax error: Expected end of line, etc. but found unknown token. (-2741)\n" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.statement);
        // The prompt would be accepted, so a script that does not run was stopped by the syntax
        // and not by the prompt.
        const auto result = osascriptWith ({ "-e", c.statement }, { { "STANDIN_PROMPT", "accept" } });

        EXPECT_EQ (result.status, 1);
        EXPECT_EQ (result.err, c.errors);
        EXPECT_EQ (result.out, std::string());
        EXPECT_FALSE (scriptRan());
    }
}

TEST_F (OsascriptStandin, RefusesEveryOtherCommandLine)
{
    // Just one -e with one statement is accepted. The last four have that form but a statement
    // that is not "do shell script" with single spaces and a quoted literal.
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        { "-e" },
        { R"(do shell script "x")" },
        { "-e", R"(do shell script "x")", "-e", R"(do shell script "y")" },
        { "-e", R"(do shell script "x")", "argument" },
        { "-s", "o", "-e", R"(do shell script "x")" },
        { "-e", R"(display dialog "x")" },
        { "-e", R"(do shell script x)" },
        { "-e", R"(do  shell script "x")" },
        { "-e", R"(do shell script)" },
    };

    for (auto& arguments : commandLines)
    {
        // back() must not be called on the empty command line, which is the first case.
        SCOPED_TRACE (arguments.empty() ? std::string ("no arguments") : arguments.back());
        const auto result = osascriptWith (arguments, { { "STANDIN_PROMPT", "accept" } });

        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err, std::string());
        EXPECT_FALSE (scriptRan());
    }
}

// The blocks share one folder and depend on their order: the accepted run leaves a record, the
// cancel block removes it, and the refused policies after it rely on none being there.
TEST_F (OsascriptStandin, AdministratorPrivilegesFollowThePromptPolicy)
{
    const std::string statement = R"(do shell script "x" with administrator privileges)";

    {
        SCOPED_TRACE ("accept");
        const auto result = osascriptWith ({ "-e", statement }, { { "STANDIN_PROMPT", "accept" } });
        EXPECT_EQ (result.status, 0) << result.err;
        ASSERT_TRUE (scriptRan());
        EXPECT_EQ (recordedScript(), "x");
        EXPECT_EQ (recordedPrivilege(), "1");
    }

    {
        SCOPED_TRACE ("cancel");
        std::remove ((temp.path().toStdString() + "/script").c_str());
        const auto result = osascriptWith ({ "-e", statement }, { { "STANDIN_PROMPT", "cancel" } });
        EXPECT_EQ (result.status, 1);
        // The range covers the whole statement, which is 49 characters long.
        EXPECT_EQ (result.err, "0:49: execution error: User canceled. (-128)\n");
        EXPECT_FALSE (scriptRan());
    }

    // A policy has to match exactly, so "Ask" and "accept " with a space are refused. After
    // "wait:" an absolute path is needed, and /etc/passwd/x could never appear because /etc/passwd
    // is not a folder; refusing it avoids an endless wait. The error names the variable to
    // correct.
    for (auto* policy : { "", "yes", "Ask", "accept ", "wait", "wait:", "wait:go", "wait: /tmp", "wait:/etc/passwd/x" })
    {
        SCOPED_TRACE (std::string ("policy \"") + policy + "\"");
        const auto result = osascriptWith ({ "-e", statement }, { { "STANDIN_PROMPT", policy } });
        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err.find ("STANDIN_PROMPT"), std::string::npos) << result.err;
        EXPECT_FALSE (scriptRan());
    }

    {
        SCOPED_TRACE ("policy not set");
        const auto result = osascriptWith ({ "-e", statement });
        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err.find ("is not set"), std::string::npos) << result.err;
        EXPECT_FALSE (scriptRan());
    }

    {
        SCOPED_TRACE ("without administrator privileges");
        // The caller's own STANDIN_PRIVILEGED must not reach a script that did not ask for
        // privileges, so the recorder has to find it unset.
        const auto result = osascriptWith ({ "-e", R"(do shell script "y")" }, { { "STANDIN_PRIVILEGED", "1" } });
        EXPECT_EQ (result.status, 0) << result.err;
        ASSERT_TRUE (scriptRan());
        EXPECT_EQ (recordedScript(), "y");
        EXPECT_EQ (recordedPrivilege(), "unset");
    }
}

// The held prompt: nothing runs while the file is absent; once it exists the
// script runs with privileges. A file that is already there answers at once.
TEST_F (OsascriptStandin, WaitPolicyHoldsThePromptUntilTheFileExists)
{
    const std::string statement = R"(do shell script "x" with administrator privileges)";
    const std::string release = temp.path().toStdString() + "/release";

    // The thread writes result and the test reads it only after join, so the two never touch it at
    // once.
    ProcessResult result;
    std::thread prompt ([&]
                        { result = osascriptWith ({ "-e", statement }, { { "STANDIN_PROMPT", "wait:" + release } }); });

    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // This check must not end the test: returning here would destroy a thread that is still
    // joinable, which terminates the program, and the release file would never be written.
    EXPECT_FALSE (scriptRan()) << "the script ran before the file existed";
    writeFile (release, "");
    prompt.join();

    EXPECT_EQ (result.status, 0) << result.err;
    ASSERT_TRUE (scriptRan());
    EXPECT_EQ (recordedScript(), "x");
    EXPECT_EQ (recordedPrivilege(), "1");

    // The release file is left in place and only the record is removed, so the second run finds
    // its answer already there.
    std::remove ((temp.path().toStdString() + "/script").c_str());
    const auto again = osascriptWith ({ "-e", statement }, { { "STANDIN_PROMPT", "wait:" + release } });
    EXPECT_EQ (again.status, 0) << again.err;
    EXPECT_TRUE (scriptRan());
}

namespace
{
// Runs osascript on a fresh pseudo-terminal, as its controlling terminal,
// with the given keystrokes already typed; returns the exit status and all
// that was shown on the terminal.
ProcessResult runOnTerminal (const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment, const std::string& typed)
{
    // Built before the fork, so the child only has to call execve. args and envp are references
    // into exec, which therefore has to stay alive until then.
    const ExecArguments exec (argv, environment);
    auto& args = exec.args;
    auto& envp = exec.envp;

    int master = -1;
    // forkpty gives the child a new session with the terminal as its controlling terminal and as
    // its standard input, output and error. Error text therefore arrives in result.out, and
    // result.err stays empty.
    const pid_t pid = forkpty (&master, nullptr, nullptr, nullptr);

    if (pid < 0)
        return { -1, "", std::string ("forkpty: ") + std::strerror (errno) };

    if (pid == 0)
    {
        execve (args[0], args.data(), envp.data());
        // Reached only if execve fails; 127 is the status a shell gives for a command it cannot
        // find.
        _exit (127);
    }

    // The terminal keeps what is typed until the program reads it.
    if (write (master, typed.data(), typed.size()) != (ssize_t) typed.size())
        ADD_FAILURE() << "cannot type on the terminal";

    ProcessResult result;
    char buffer[4096];

    // The output is read to its end before waiting for the child. Waiting first could hang both
    // sides if the program filled the terminal's buffer. An interrupted read is tried again, so a
    // signal does not cut the output short.
    for (ssize_t n; (n = read (master, buffer, sizeof (buffer))) != 0;)
    {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break; // EIO: the program has gone and closed the terminal
        result.out.append (buffer, (size_t) n);
    }

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    close (master);
    // Death by a signal is given as a shell gives it, 128 plus the number, so SIGKILL (9) becomes
    // 137.
    result.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}
} // namespace

TEST_F (OsascriptStandin, AskPolicyRunsTheScriptOnlyWhenThePersonSaysOk)
{
    const std::string script = R"(sudo rm -rf "/Library/x y"; sudo pkgutil --forget com.a.b; )";
    // The same commands as in script, with the inner quotes escaped for the AppleScript literal.
    // The recorded script has to equal script, without these backslashes.
    const std::string statement = "do shell script \"" + std::string (R"(sudo rm -rf \"/Library/x y\"; sudo pkgutil --forget com.a.b; )") + "\" with administrator privileges";
    // The range ends at the statement's full length, with the escaping backslashes counted, so it
    // is worked out here and not written as a number.
    const std::string cancelled = "0:" + std::to_string (statement.size()) + ": execution error: User canceled. (-128)\n";
    const std::string fakeBin = temp.path().toStdString() + "/bin", xmessageArgs = temp.path().toStdString() + "/xmessage-args";
    makeFolder (fakeBin);

    // A stand-in for xmessage that records how it was called and presses
    // the button whose value it is given.
    auto fakeXmessage = [&] (const std::string& exitStatus)
    {
        writeFile (fakeBin + "/xmessage", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + xmessageArgs + "\nexit " + exitStatus + "\n");
        chmod ((fakeBin + "/xmessage").c_str(), 0755);
    };

    auto reset = [&]
    {
        std::remove ((temp.path().toStdString() + "/script").c_str());
        std::remove (xmessageArgs.c_str());
    };

    // fakeBin comes first in PATH, so the fake is found before an installed xmessage. The fake
    // opens no display; DISPLAY only has to be set for the dialog to be tried.
    const std::map<std::string, std::string> withDisplay {
        { "STANDIN_PROMPT", "ask" },
        { "DISPLAY", ":98" },
        { "PATH", fakeBin + ":" + standinsDir().toStdString() + ":/usr/bin:/bin" },
    };

    {
        SCOPED_TRACE ("OK pressed in the dialog");
        reset();
        // 101 is the value that the button list below gives to OK, and 100 the one for Cancel.
        fakeXmessage ("101");
        const auto result = osascriptWith ({ "-e", statement }, withDisplay);

        EXPECT_EQ (result.status, 0) << result.err;
        ASSERT_TRUE (scriptRan());
        EXPECT_EQ (recordedScript(), script);
        EXPECT_EQ (recordedPrivilege(), "1");

        const auto args = readFile (xmessageArgs);
        EXPECT_NE (args.find ("-buttons\nCancel:100,OK:101\n"), std::string::npos) << args;
        // Return for OK, its default button, and Escape for Cancel, as on macOS's prompt.
        EXPECT_NE (args.find ("-default\nOK\n"), std::string::npos) << args;
        EXPECT_NE (args.find (":<Key>Escape: exit(100)"), std::string::npos) << args;
        EXPECT_NE (args.find ("stand-in"), std::string::npos) << args;
        EXPECT_NE (args.find ("No password is asked for or stored"), std::string::npos) << args;
        // The dialog shows each command on a line of its own, indented by four spaces, with the
        // separating semicolons left out.
        EXPECT_NE (args.find ("    sudo rm -rf \"/Library/x y\"\n    sudo pkgutil --forget com.a.b\n"), std::string::npos) << args;
    }

    struct Refusal
    {
        const char* what;
        const char* xmessageStatus; // nullptr: no xmessage to be found
        const char* complaint;      // on stderr before the cancel, or nullptr
    };

    // Only 101 means OK. 100 is a plain cancel with no further message, while 1 and 0 belong to
    // neither button, so they are explained first and then treated as a cancel too.
    const Refusal refusals[] = {
        { "Cancel pressed", "100", nullptr },
        { "xmessage cannot open the display", "1", "gave no answer" },
        { "xmessage timed out", "0", "gave no answer" },
        { "xmessage missing", nullptr, "cannot run xmessage" },
    };

    for (auto& r : refusals)
    {
        SCOPED_TRACE (r.what);
        reset();
        // A copy, because the case without xmessage replaces PATH. The fake from the case before
        // is still in fakeBin and /usr/bin may hold a real one, so both folders have to go.
        auto environment = withDisplay;

        if (r.xmessageStatus != nullptr)
            fakeXmessage (r.xmessageStatus);
        else
            environment["PATH"] = standinsDir().toStdString();

        const auto result = osascriptWith ({ "-e", statement }, environment);

        EXPECT_EQ (result.status, 1);
        EXPECT_FALSE (scriptRan());

        if (r.complaint == nullptr)
            EXPECT_EQ (result.err, cancelled);
        else
            EXPECT_NE (result.err.find (r.complaint), std::string::npos) << result.err;

        // Whatever complaint comes first, the error output must end with the cancel message. The
        // smaller of the two sizes keeps the subtraction from wrapping below zero when the output
        // is shorter than expected; the whole output is then compared.
        EXPECT_EQ (result.err.substr (result.err.size() - std::min (result.err.size(), cancelled.size())), cancelled);
    }

    {
        SCOPED_TRACE ("no display and no terminal");
        reset();
        // setsid starts osascript in a new session, which has no controlling terminal even if the
        // tests were started from one. With --wait it stays until osascript ends and passes on its
        // status.
        const auto result = runProcess ({ "/usr/bin/setsid", "--wait", osascript, "-e", statement },
                                        standinEnvironment ({ { "STANDIN_PROMPT", "ask" }, { "STANDIN_SH", recorder } }),
                                        temp.path().toStdString());

        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err.find ("no terminal to ask on"), std::string::npos) << result.err;
        EXPECT_NE (result.err.find (cancelled), std::string::npos) << result.err;
        EXPECT_FALSE (scriptRan());
    }

    struct Typed
    {
        const char* keys;
        bool runs;
    };

    // The whole line must be OK, in either case of letters; "OK then" and an empty line count as a
    // cancel. Ctrl-D on an empty line makes the terminal report end of input, so no answer is a
    // cancel as well.
    const Typed answers[] = {
        { "OK\n", true },
        { "ok\n", true },
        { "\n", false },
        { "yes\n", false },
        { "OK then\n", false },
        { "\x04", false }, // end of input
    };

    for (auto& a : answers)
    {
        SCOPED_TRACE (std::string ("typed on the terminal: ") + (a.keys[0] == '\x04' ? "Ctrl-D" : a.keys));
        reset();
        const auto shown = runOnTerminal ({ osascript, "-e", statement },
                                          standinEnvironment ({ { "STANDIN_PROMPT", "ask" }, { "STANDIN_SH", recorder } }),
                                          a.keys);

        EXPECT_EQ (scriptRan(), a.runs) << shown.out;
        EXPECT_EQ (shown.status, a.runs ? 0 : 1) << shown.err << shown.out;
        // The terminal sends a carriage return before each newline it shows, so the checks look
        // for text within one line. Errors are looked for in the same output, since both streams
        // go to the terminal.
        EXPECT_NE (shown.out.find ("Type OK and Return to run it"), std::string::npos) << shown.out;
        EXPECT_NE (shown.out.find ("sudo pkgutil --forget com.a.b"), std::string::npos) << shown.out;
        // Compares two truths, so the cancel message must be there when the script did not run and
        // must be missing when it did.
        EXPECT_EQ (shown.out.find ("User canceled. (-128)") != std::string::npos, ! a.runs) << shown.out;
    }
}

TEST (OsascriptStandinShell, OutputAndErrorsComeBackAsDoShellScriptGivesThem)
{
    struct Case
    {
        const char* statement;
        int status;
        const char* output;
        const char* errors;
    };

    // On success one final newline is dropped, the others become carriage returns, and osascript
    // adds its own newline: "a\nb\n\n" comes back as "a\rb\r\n". On failure osascript itself ends
    // with 1 and puts the script's status in brackets. The message is the script's error output,
    // or its normal output if there were no errors, as in "out (2)". The last case is a statement
    // that raises the cancel error without running a shell.
    const Case cases[] = {
        { R"(do shell script "printf 'a\\nb\\n\\n'; echo hidden >&2")", 0, "a\rb\r\n", "" },
        { R"(do shell script "true")", 0, "\n", "" },
        { R"(do shell script "pwd")", 0, "/tmp\n", "" },
        { R"(do shell script "echo out; echo oops >&2; exit 3")", 1, "", "0:49: execution error: oops (3)\n" },
        { R"(do shell script "echo out; exit 2")", 1, "", "0:34: execution error: out (2)\n" },
        { R"(do shell script "printf 'e1\\ne2\\n' >&2; exit 4")", 1, "", "0:49: execution error: e1\re2 (4)\n" },
        { R"(do shell script "exit 5")", 1, "", "0:24: execution error:  (5)\n" },
        { "error number -128", 1, "", "0:17: execution error: User canceled. (-128)\n" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.statement);
        const auto result = runInShell (c.statement);

        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.out, c.output);
        EXPECT_EQ (result.err, c.errors);
    }
}

TEST (SudoStandin, RunsTheCommandOnlyWhenPrivileged)
{
    TempFolder temp;
    // The refused commands would create this file by touch, so its absence shows that nothing ran.
    const std::string marker = temp.path().toStdString() + "/ran";

    auto runSudo = [&] (std::vector<std::string> arguments, std::map<std::string, std::string> environment)
    {
        arguments.insert (arguments.begin(), sudo);
        return runProcess (arguments, standinEnvironment (environment), temp.path().toStdString());
    };

    // Only the exact value "1" counts as privileged; an empty value, "0" and "yes" are refused
    // like a variable that is not set.
    for (auto* privileged : { "", "0", "yes" })
    {
        SCOPED_TRACE (std::string ("STANDIN_PRIVILEGED=") + privileged);
        const auto result = runSudo ({ "touch", marker }, { { "STANDIN_PRIVILEGED", privileged } });
        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err.find ("refusing to run touch"), std::string::npos) << result.err;
        EXPECT_FALSE (exists (marker));
    }

    {
        SCOPED_TRACE ("STANDIN_PRIVILEGED not set");
        const auto result = runSudo ({ "touch", marker }, {});
        EXPECT_EQ (result.status, 1);
        EXPECT_FALSE (exists (marker));
    }

    const std::map<std::string, std::string> privileged { { "STANDIN_PRIVILEGED", "1" } };

    {
        SCOPED_TRACE ("privileged: arguments go through unchanged, by PATH, with the command's status");
        // The "sh" after the script becomes $0, and "$@" starts at "a b". The empty argument has
        // to survive as [], and $HOME stays as typed because no shell expands it on the way.
        const auto result = runSudo ({ "sh", "-c", "printf '[%s]' \"$@\"; exit 7", "sh", "a b", "", "-x", "$HOME" }, privileged);
        EXPECT_EQ (result.status, 7) << result.err;
        EXPECT_EQ (result.out, "[a b][][-x][$HOME]");
    }

    {
        SCOPED_TRACE ("privileged, -n: the same");
        const auto result = runSudo ({ "-n", "sh", "-c", "printf '[%s]' \"$@\"; exit 7", "sh", "a b", "-x" }, privileged);
        EXPECT_EQ (result.status, 7) << result.err;
        EXPECT_EQ (result.out, "[a b][-x]");
    }

    {
        SCOPED_TRACE ("not privileged, -n: a password would be needed, and nothing is asked");
        const auto result = runSudo ({ "-n", "touch", marker }, {});
        EXPECT_EQ (result.status, 1);
        // With -n the refusal has the wording of the real sudo, in contrast to the "refusing to
        // run" message given without it.
        EXPECT_EQ (result.err, "sudo: a password is required\n");
        EXPECT_FALSE (exists (marker));
    }

    // A caller whose sudo needs no password: the command runs privileged.
    for (auto* option : { "", "-n" })
    {
        SCOPED_TRACE (std::string ("STANDIN_SUDO=nopasswd, option: ") + option);
        std::vector<std::string> arguments { "sh", "-c", "printf '%s' \"$STANDIN_PRIVILEGED\"" };

        // An empty option stands for none; passed on, it would be an empty argument in the place
        // of the command's name.
        if (*option != '\0')
            arguments.insert (arguments.begin(), option);

        const auto result = runSudo (arguments, { { "STANDIN_SUDO", "nopasswd" } });
        EXPECT_EQ (result.status, 0) << result.err;
        EXPECT_EQ (result.out, "1");
    }

    // A value other than "nopasswd" is an error, even an empty one or one in capitals, so a
    // misspelt setting does not pass unnoticed as the default.
    for (auto* policy : { "", "yes", "NOPASSWD" })
    {
        SCOPED_TRACE (std::string ("STANDIN_SUDO=") + policy);
        const auto result = runSudo ({ "touch", marker }, { { "STANDIN_SUDO", policy } });
        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err.find ("STANDIN_SUDO must be"), std::string::npos) << result.err;
        EXPECT_FALSE (exists (marker));
    }

    // One leading -n is the only option accepted. These runs are privileged, so the refusals come
    // from the form of the command line alone.
    for (auto& arguments : std::vector<std::vector<std::string>> { {}, { "-n" }, { "-u", "root", "touch", marker }, { "--", "touch", marker }, { "-n", "-n", "touch", marker } })
    {
        SCOPED_TRACE (arguments.empty() ? std::string ("no arguments") : arguments.front());
        const auto result = runSudo (arguments, privileged);
        EXPECT_EQ (result.status, 1);
        EXPECT_NE (result.err, std::string());
        EXPECT_FALSE (exists (marker));
    }

    {
        SCOPED_TRACE ("unknown command");
        const auto result = runSudo ({ "no-such-command-here" }, privileged);
        EXPECT_EQ (result.status, 1);
        EXPECT_EQ (result.err, "sudo: no-such-command-here: command not found\n");
    }
}

TEST (StandinLog, OneLinePerInvocationWithEscapedArguments)
{
    TempFolder temp;
    const std::string log = temp.path().toStdString() + "/log";
    const std::map<std::string, std::string> environment { { "STANDIN_LOG", log }, { "STANDIN_PROMPT", "accept" } };

    // osascript runs sudo with an argument holding every escaped character;
    // then an unprivileged sudo is refused, and logged all the same.
    const auto privileged = runProcess ({ osascript, "-e", R"(do shell script "sudo printf %s 'a\\b	c\nd\re'" with administrator privileges)" },
                                        standinEnvironment (environment),
                                        temp.path().toStdString());
    EXPECT_EQ (privileged.status, 0) << privileged.err;
    // osascript first reads the literal, so sudo's printf gets a backslash, a tab, a newline and a
    // carriage return as single characters. On the way out the newline becomes a carriage return
    // and a final newline is added.
    EXPECT_EQ (privileged.out, "a\\b\tc\rd\re\n");

    const auto refused = runProcess ({ sudo, "rm", "-rf", "/x y" }, standinEnvironment (environment), temp.path().toStdString());
    EXPECT_EQ (refused.status, 1);

    // Tabs part the fields and newlines end the records, so both are escaped inside an argument,
    // as are backslashes and carriage returns. osascript got a\\b with two backslashes and logs
    // four; sudo got one and logs two. osascript's line comes first although sudo ends before it,
    // so it is logged before the script runs.
    EXPECT_EQ (readFile (log),
               "osascript\t-e\tdo shell script \"sudo printf %s 'a\\\\\\\\b\\tc\\\\nd\\\\re'\" with administrator privileges\n"
               "sudo\tprintf\t%s\ta\\\\b\\tc\\nd\\re\n"
               "sudo\trm\t-rf\t/x y\n");

    // Reading the log back gives one list for each call, with the program's name first. The space
    // in "/x y" does not split the argument, since only tabs part the fields.
    EXPECT_EQ (readStandinLog (log).back(), (std::vector<std::string> { "sudo", "rm", "-rf", "/x y" }));
}
