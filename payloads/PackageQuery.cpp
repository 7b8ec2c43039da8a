#include "payloads/PackageQuery.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// pkgutil --pkgs= takes an extended regular expression and searches with
// it, so com.draskell.narvo.vst would also find com.draskell.narvo.vst3.
// The identifier is therefore matched literally and whole.
juce::String anchoredPattern (const juce::String& packageId)
{
    juce::String pattern ("^");

    for (auto c : packageId)
    {
        if (juce::String (".[]()*+?{}|^$\\").containsChar (c))
            pattern << "\\";

        pattern << juce::String::charToString (c);
    }

    return pattern + "$";
}

juce::String singleQuotedForShell (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

// An answer is one identifier per line; anything this long is not one.
constexpr size_t maximumAnswerBytes = 64 * 1024;

using Clock = std::chrono::steady_clock;

int millisecondsUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return (int) juce::jlimit ((decltype (left)) 0, (decltype (left)) 1000, left);
}

// The query's shell and pkgutil, in a process group of their own so that
// they can be ended together.
struct Query
{
    pid_t pid = -1;
    int output = -1;
};

Query start (const juce::String& command)
{
    // Both ends close on exec, so that a child that another thread starts
    // meanwhile keeps neither (a copy of the write end would keep the answer
    // from ever ending). On Linux the flag comes with the pipe; macOS has no
    // pipe2.
    int fds[2];

#if JUCE_LINUX
    if (pipe2 (fds, O_CLOEXEC) != 0)
        throw std::runtime_error ("popen() failed!");
#else
    if (pipe (fds) != 0)
        throw std::runtime_error ("popen() failed!");

    fcntl (fds[0], F_SETFD, FD_CLOEXEC);
    fcntl (fds[1], F_SETFD, FD_CLOEXEC);
#endif

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, fds[1]);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);

    const std::string text = command.toStdString();
    char* args[] = { const_cast<char*> ("sh"), const_cast<char*> ("-c"), const_cast<char*> (text.c_str()), nullptr };

    Query query;
    const int error = posix_spawn (&query.pid, "/bin/sh", &actions, &attributes, args, environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);

    if (error != 0)
    {
        close (fds[0]);
        throw std::runtime_error ("popen() failed!");
    }

    query.output = fds[0];
    return query;
}

// Reads the answer until the query closes its output, the answer grows past
// the sane size, or the deadline passes. False in the last two cases.
bool readAnswer (int fd, std::string& answer, Clock::time_point deadline)
{
    char buffer[4096];

    for (;;)
    {
        pollfd ready { fd, POLLIN, 0 };
        const int polled = poll (&ready, 1, millisecondsUntil (deadline));

        if (polled < 0 && errno != EINTR)
            return false;

        if (polled > 0)
        {
            const auto got = read (fd, buffer, sizeof (buffer));

            if (got == 0)
                return true;

            if (got < 0 && errno != EINTR && errno != EAGAIN)
                return false;

            if (got > 0)
            {
                answer.append (buffer, (size_t) got);

                if (answer.size() > maximumAnswerBytes)
                    return false;
            }
        }

        if (Clock::now() >= deadline)
            return false;
    }
}

// The query's wait status once it has ended, or nothing if it has not ended
// by the deadline.
std::optional<int> waitUntil (pid_t pid, Clock::time_point deadline)
{
    for (;;)
    {
        int status = 0;
        const auto ended = waitpid (pid, &status, WNOHANG);

        if (ended == pid)
            return status;

        if (ended < 0 && errno != EINTR)
            return -1; // the status is lost (SIGCHLD ignored): no answer

        if (Clock::now() >= deadline)
            return std::nullopt;

        usleep (2000);
    }
}

void end (const Query& query)
{
    kill (-query.pid, SIGKILL);

    int status = 0;
    while (waitpid (query.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

} // namespace

juce::String composeReceiptQuery (const juce::String& packageId, const juce::String& pkgutil)
{
    return pkgutil + " --pkgs=" + singleQuotedForShell (anchoredPattern (packageId));
}

bool isPackageInstalled (juce::String packageId)
{
    return isPackageInstalled (packageId, receiptQueryTimeLimit);
}

bool isPackageInstalled (const juce::String& packageId, std::chrono::milliseconds timeLimit)
{
    const auto deadline = Clock::now() + timeLimit;
    const auto query = start (composeReceiptQuery (packageId));

    std::string answer;
    const bool wholeAnswer = readAnswer (query.output, answer, deadline);
    close (query.output);

    const auto status = wholeAnswer ? waitUntil (query.pid, deadline) : std::nullopt;

    if (! status.has_value())
    {
        end (query);
        return true; // no whole answer in time: the receipt may be there
    }

    const bool saidNoMatch = *status != -1 && WIFEXITED (*status) && WEXITSTATUS (*status) == 1 && answer.empty();

    // The identifier's own line, or any other answer: either way the receipt
    // cannot be ruled out.
    return ! saidNoMatch;
}
