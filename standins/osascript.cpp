// Stand-in for macOS's osascript, for the one statement the product hands it:
//
//   osascript -e 'do shell script "TEXT"[ with administrator privileges]'
//
// and for the error a cancelled prompt gives, raised on its own:
//
//   osascript -e 'error number -128'
//
// The string literal is read by AppleScript's rules, TEXT is run the way
// do shell script runs it, and errors come out in osascript's shape
// ("START:END: syntax error: ... (-2741)", "0:END: execution error: ... (N)")
// with exit status 1. Anything else is refused rather than guessed at.

#include "PromptFocus.h"
#include "StandinLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

namespace
{
void writeAll (int fd, const std::string& text)
{
    for (size_t written = 0; written < text.size();)
    {
        const ssize_t n = write (fd, text.data() + written, text.size() - written);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return;

        written += (size_t) n;
    }
}

[[noreturn]] void fail (const std::string& message)
{
    writeAll (STDERR_FILENO, message + "\n");
    std::exit (1);
}

// AppleScript counts characters, not bytes, in its error ranges.
size_t characterCount (const std::string& text, size_t endByte)
{
    size_t count = 0;

    for (size_t i = 0; i < endByte && i < text.size(); ++i)
        if ((static_cast<unsigned char> (text[i]) & 0xc0) != 0x80)
            ++count;

    return count;
}

std::string errorRange (const std::string& statement, size_t startByte, size_t endByte)
{
    return std::to_string (characterCount (statement, startByte)) + ":"
           + std::to_string (characterCount (statement, endByte)) + ": ";
}

[[noreturn]] void syntaxError (const std::string& statement, size_t startByte, size_t endByte, const std::string& message)
{
    fail (errorRange (statement, startByte, endByte) + "syntax error: " + message + " (-2741)");
}

[[noreturn]] void executionError (const std::string& statement, const std::string& message, int number)
{
    fail (errorRange (statement, 0, statement.size()) + "execution error: " + message + " (" + std::to_string (number) + ")");
}

struct Statement
{
    std::string script;
    bool withAdministratorPrivileges = false;
};

Statement parseStatement (const std::string& statement)
{
    const std::string command = "do shell script \"";

    if (statement.compare (0, command.size(), command) != 0)
        fail ("osascript: this stand-in runs only: do shell script \"TEXT\" [with administrator privileges], or: error number -128");

    Statement result;
    size_t i = command.size();

    for (;;)
    {
        if (i >= statement.size())
            syntaxError (statement, i, i, "Expected \"\"\" but found end of script.");

        const char c = statement[i];

        if (c == '"')
        {
            ++i;
            break;
        }

        if (c != '\\')
        {
            result.script += c;
            ++i;
            continue;
        }

        if (i + 1 >= statement.size())
            syntaxError (statement, i + 1, i + 1, "Expected \"\"\" but found end of script.");

        switch (statement[i + 1])
        {
            case '"':
                result.script += '"';
                break;
            case '\\':
                result.script += '\\';
                break;
            case 'n':
                result.script += '\n';
                break;
            case 'r':
                result.script += '\r';
                break;
            case 't':
                result.script += '\t';
                break;
            default:
                syntaxError (statement, i, i + 2, "Expected \"\"\" but found unknown token.");
        }

        i += 2;
    }

    const std::string rest = statement.substr (i);

    if (rest == " with administrator privileges")
        result.withAdministratorPrivileges = true;
    else if (! rest.empty())
        syntaxError (statement, i, statement.size(), "Expected end of line, etc. but found unknown token.");

    return result;
}

enum class PromptAnswer
{
    accepted,
    cancelled
};

// The script as the person is shown it: one command a line.
std::string scriptForDisplay (const std::string& script)
{
    std::string shown = "    ";

    for (size_t i = 0; i < script.size(); ++i)
    {
        if (script.compare (i, 2, "; ") == 0)
        {
            shown += i + 2 < script.size() ? "\n    " : "";
            ++i;
        }
        else
        {
            shown += script[i];
        }
    }

    return shown;
}

std::string questionText (const std::string& script)
{
    return "This is the Linux stand-in for osascript, not the system's password prompt.\n"
           "A script asks to run with administrator privileges:\n\n"
           + scriptForDisplay (script) + "\n\n"
           + "OK runs it as if an administrator had typed the password; Cancel refuses it,\n"
             "and osascript reports \"User canceled.\" (-128). No password is asked for or stored.\n";
}

// xmessage's exit status is the value of the button pressed. Neither value is
// 0 or 1, which xmessage uses for its own ends (a timeout, no display).
constexpr int xmessageOk = 101;
constexpr int xmessageCancel = 100;

constexpr const char* promptTitle = "osascript stand-in";

PromptAnswer askWithXmessage (const std::string& script)
{
    PromptFocus focus;
    const pid_t pid = fork();

    if (pid < 0)
        fail (std::string ("osascript: fork: ") + std::strerror (errno));

    if (pid == 0)
    {
        const int devNull = open ("/dev/null", O_RDONLY);
        dup2 (devNull, STDIN_FILENO);
        close (devNull);

        // The two buttons of macOS's prompt, and its two keys: Return for
        // OK, its default button, and Escape for Cancel.
        const std::string buttons = "Cancel:" + std::to_string (xmessageCancel) + ",OK:" + std::to_string (xmessageOk);
        const std::string keys = "*baseTranslations: #override :<Key>Return: default-exit()\\n:<Key>Escape: exit(" + std::to_string (xmessageCancel) + ")";
        const std::string text = questionText (script);
        // No scroll bar beside the text, which macOS's prompt has not either.
        execlp ("xmessage", "xmessage", "-title", promptTitle, "-center", "-buttons", buttons.c_str(), "-default", "OK", "-xrm", keys.c_str(), "-xrm", "*message.scrollVertical: never", "-xrm", "*message.scrollHorizontal: never", text.c_str(), static_cast<char*> (nullptr));
        writeAll (STDERR_FILENO, std::string ("osascript: cannot run xmessage (Debian package x11-utils): ") + std::strerror (errno) + "\n");
        _exit (127);
    }

    int status = 0;

    // The prompt's window gets the focus once it is shown (looked for for up
    // to 5 s); the window that had it before gets it back afterwards.
    for (int tries = 0;; ++tries)
    {
        const pid_t ended = waitpid (pid, &status, tries < 250 && ! focus.focusPrompt (promptTitle) ? WNOHANG : 0);

        if (ended == pid)
            break;

        if (ended < 0 && errno != EINTR)
            fail (std::string ("osascript: waitpid: ") + std::strerror (errno));

        const timespec pause { 0, 20 * 1000 * 1000 };
        nanosleep (&pause, nullptr);
    }

    focus.giveBack();

    if (WIFEXITED (status) && WEXITSTATUS (status) == xmessageOk)
        return PromptAnswer::accepted;

    if (! WIFEXITED (status) || WEXITSTATUS (status) != xmessageCancel)
        writeAll (STDERR_FILENO, "osascript: the xmessage dialog gave no answer; taken as Cancel\n");

    return PromptAnswer::cancelled;
}

PromptAnswer askOnTerminal (const std::string& script)
{
    const int tty = open ("/dev/tty", O_RDWR | O_CLOEXEC);

    if (tty < 0)
    {
        writeAll (STDERR_FILENO, "osascript: STANDIN_PROMPT is \"ask\", but there is no display (DISPLAY) and no terminal to ask on; taken as Cancel\n");
        return PromptAnswer::cancelled;
    }

    writeAll (tty, "\n" + questionText (script) + "Type OK and Return to run it, anything else cancels: ");

    std::string answer;

    for (char c; answer.size() < 64;)
    {
        const ssize_t n = read (tty, &c, 1);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0 || c == '\n')
            break;

        answer += c;
    }

    close (tty);

    if (! answer.empty() && answer.back() == '\r')
        answer.pop_back();

    return answer == "OK" || answer == "ok" ? PromptAnswer::accepted : PromptAnswer::cancelled;
}

// A prompt that stays open, as one does while a person takes their time,
// until the file exists; then it is answered OK.
PromptAnswer acceptOnceFileExists (const std::string& path)
{
    for (struct stat info; stat (path.c_str(), &info) != 0;)
    {
        if (errno != ENOENT)
            fail ("osascript: STANDIN_PROMPT waits for " + path + ", which cannot be checked: " + std::strerror (errno) + "; nothing was run");

        const timespec pause { 0, 10 * 1000 * 1000 };
        nanosleep (&pause, nullptr);
    }

    return PromptAnswer::accepted;
}

// Stands in for the system's password prompt. STANDIN_PROMPT says how it is
// answered: "accept" and "cancel" at once, "ask" by the person at the machine
// (a dialog where there is a display, else a question on the terminal),
// "wait:PATH" with OK once the absolute PATH exists.
PromptAnswer askForAdministratorPassword (const std::string& script)
{
    const char* policy = std::getenv ("STANDIN_PROMPT");
    const std::string waitPrefix = "wait:";

    if (policy != nullptr && std::strcmp (policy, "accept") == 0)
        return PromptAnswer::accepted;

    if (policy != nullptr && std::strncmp (policy, waitPrefix.c_str(), waitPrefix.size()) == 0 && policy[waitPrefix.size()] == '/')
        return acceptOnceFileExists (policy + waitPrefix.size());

    if (policy != nullptr && std::strcmp (policy, "cancel") == 0)
        return PromptAnswer::cancelled;

    if (policy != nullptr && std::strcmp (policy, "ask") == 0)
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != '\0' ? askWithXmessage (script) : askOnTerminal (script);
    }

    fail (std::string ("osascript: STANDIN_PROMPT must be \"accept\", \"cancel\", \"ask\" or \"wait:\" and an absolute path, but it ")
          + (policy == nullptr ? "is not set" : "is \"" + std::string (policy) + "\"")
          + "; nothing was run");
}

struct Outcome
{
    int status = 0;
    std::string output, errors;
};

// Runs the script in a new shell, as do shell script does: the caller's
// working directory and environment, no terminal input, both output
// streams captured.
Outcome runScript (const std::string& script, bool privileged)
{
    const char* configuredShell = std::getenv ("STANDIN_SH");
    const std::string shell = configuredShell != nullptr && *configuredShell != '\0' ? configuredShell : "/bin/sh";

    int outPipe[2], errPipe[2];

    if (pipe (outPipe) != 0 || pipe (errPipe) != 0)
        fail (std::string ("osascript: pipe: ") + std::strerror (errno));

    const pid_t pid = fork();

    if (pid < 0)
        fail (std::string ("osascript: fork: ") + std::strerror (errno));

    if (pid == 0)
    {
        if (privileged)
            setenv ("STANDIN_PRIVILEGED", "1", 1);
        else
            unsetenv ("STANDIN_PRIVILEGED");

        const int devNull = open ("/dev/null", O_RDONLY);
        dup2 (devNull, STDIN_FILENO);
        dup2 (outPipe[1], STDOUT_FILENO);
        dup2 (errPipe[1], STDERR_FILENO);
        close (devNull);
        close (outPipe[0]);
        close (outPipe[1]);
        close (errPipe[0]);
        close (errPipe[1]);

        execl (shell.c_str(), shell.c_str(), "-c", script.c_str(), static_cast<char*> (nullptr));
        writeAll (STDERR_FILENO, "osascript: cannot run " + shell + ": " + std::strerror (errno) + "\n");
        _exit (127);
    }

    close (outPipe[1]);
    close (errPipe[1]);

    Outcome outcome;
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &outcome.output, &outcome.errors };
    int openStreams = 2;

    while (openStreams > 0)
    {
        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            fail (std::string ("osascript: poll: ") + std::strerror (errno));
        }

        for (int k = 0; k < 2; ++k)
        {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;

            char buffer[65536];
            const ssize_t n = read (fds[k].fd, buffer, sizeof (buffer));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                close (fds[k].fd);
                fds[k].fd = -1;
                --openStreams;
                continue;
            }

            sinks[k]->append (buffer, (size_t) n);
        }
    }

    int status = 0;

    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            fail (std::string ("osascript: waitpid: ") + std::strerror (errno));

    outcome.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return outcome;
}

// do shell script's default: one trailing line ending removed, the
// others turned into carriage returns.
std::string asAppleScriptText (std::string text)
{
    if (! text.empty() && text.back() == '\n')
        text.pop_back();

    for (auto& c : text)
        if (c == '\n')
            c = '\r';

    return text;
}
} // namespace

int main (int argc, char** argv)
{
    standinLog ("osascript", argc, argv);
    signal (SIGPIPE, SIG_IGN);

    if (argc != 3 || std::strcmp (argv[1], "-e") != 0)
        fail ("usage: osascript -e STATEMENT (this stand-in takes exactly one -e and nothing else)");

    const std::string statementText (argv[2]);

    // What a cancelled prompt ends in, without a prompt: the tools' contract
    // table compares its shape with macOS's, where nobody can press Cancel.
    if (statementText == "error number -128")
        executionError (statementText, "User canceled.", -128);

    const Statement statement = parseStatement (statementText);

    if (statement.withAdministratorPrivileges && askForAdministratorPassword (statement.script) == PromptAnswer::cancelled)
        executionError (statementText, "User canceled.", -128);

    const Outcome outcome = runScript (statement.script, statement.withAdministratorPrivileges);

    if (outcome.status != 0)
        executionError (statementText, asAppleScriptText (outcome.errors.empty() ? outcome.output : outcome.errors), outcome.status);

    writeAll (STDOUT_FILENO, asAppleScriptText (outcome.output) + "\n");
    return 0;
}
