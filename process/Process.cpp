#include "process/Process.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Process
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // Both ends close on exec, so that a child that another thread starts
    // meanwhile keeps neither: a copy of a write end would keep an answer from
    // ever ending. On Linux the flag comes with the pipe; macOS has no pipe2.
    bool makePipe (int fds[2])
    {
#if JUCE_LINUX || JUCE_BSD
        return pipe2 (fds, O_CLOEXEC) == 0;
#else
        if (pipe (fds) != 0)
            return false;

        fcntl (fds[0], F_SETFD, FD_CLOEXEC);
        fcntl (fds[1], F_SETFD, FD_CLOEXEC);
        return true;
#endif
    }

    void closeIfOpen (int& fd)
    {
        if (fd >= 0)
            close (fd);

        fd = -1;
    }

    // The one pipe of a captured stream.
    struct Pipe
    {
        int readEnd = -1;
        int writeEnd = -1;

        ~Pipe()
        {
            closeIfOpen (readEnd);
            closeIfOpen (writeEnd);
        }
    };

    // argv or envp for the child, made before it is started: nothing after a
    // fork may allocate.
    class CStrings
    {
    public:
        explicit CStrings (const std::vector<std::string>& texts)
        {
            for (auto& text : texts)
                pointers.push_back (const_cast<char*> (text.c_str()));

            pointers.push_back (nullptr);
        }

        char* const* get() const { return pointers.data(); }

    private:
        std::vector<char*> pointers;
    };

    bool wantsPipe (Stream stream) { return stream == Stream::capture; }

    // posix_spawn cannot change the user, so a child that runs as another user is
    // forked. Between the fork and the exec it calls only what is safe in a
    // child of a program with threads, and reports a failure through a pipe
    // that the exec closes.
    pid_t forkAs (const Launch& launch, const Identity& identity, const CStrings& argv, const CStrings& envp, int outputFd, int errorFd, int& startError)
    {
        int report[2];

        if (! makePipe (report))
        {
            startError = errno;
            return -1;
        }

        const pid_t pid = fork();

        if (pid < 0)
        {
            startError = errno;
            close (report[0]);
            close (report[1]);
            return -1;
        }

        if (pid == 0)
        {
            auto fail = [&]
            {
                const int error = errno;
                [[maybe_unused]] const auto written = write (report[1], &error, sizeof (error));
                _exit (127);
            };

            if (launch.ownProcessGroup && setpgid (0, 0) != 0)
                fail();

            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);
            signal (SIGPIPE, SIG_DFL);
            signal (SIGCHLD, SIG_DFL);

            const int null = open ("/dev/null", O_RDWR);

            if (null < 0 || dup2 (null, STDIN_FILENO) < 0)
                fail();

            if ((launch.standardOutput == Stream::capture && dup2 (outputFd, STDOUT_FILENO) < 0)
                || (launch.standardOutput == Stream::discard && dup2 (null, STDOUT_FILENO) < 0)
                || (launch.standardOutput == Stream::toStandardError && dup2 (STDERR_FILENO, STDOUT_FILENO) < 0)
                || (launch.standardError == Stream::capture && dup2 (errorFd, STDERR_FILENO) < 0)
                || (launch.standardError == Stream::discard && dup2 (null, STDERR_FILENO) < 0))
                fail();

            if (null > STDERR_FILENO)
                close (null);

                // Groups first, then the group, then the user: each later step
                // takes away the right to do the earlier ones. Then make sure none
                // of the old rights can be taken back.
#if JUCE_MAC
            const int groupCount = (int) identity.groups.size();
#else
            const size_t groupCount = identity.groups.size();
#endif

            if (setgroups (groupCount, identity.groups.data()) != 0
                || setgid (identity.gid) != 0
                || setuid (identity.uid) != 0)
                fail();

            if (getuid() != identity.uid || geteuid() != identity.uid
                || getgid() != identity.gid || getegid() != identity.gid
                || (identity.uid != 0 && setuid (0) == 0))
            {
                errno = EPERM;
                fail();
            }

            // The program's own folder may be closed to that user.
            if (chdir ("/") != 0)
                fail();

            execve (argv.get()[0], argv.get(), envp.get());
            fail();
        }

        close (report[1]);

        // The parent sets the group too, so that it exists before any kill.
        if (launch.ownProcessGroup)
            setpgid (pid, pid);

        int error = 0;
        ssize_t got;

        while ((got = read (report[0], &error, sizeof (error))) < 0 && errno == EINTR)
        {
        }

        close (report[0]);

        if (got == (ssize_t) sizeof (error))
        {
            int status = 0;

            while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }

            startError = error;
            return -1;
        }

        return pid;
    }

    pid_t spawn (const Launch& launch, const CStrings& argv, const CStrings& envp, int outputFd, int errorFd, int& startError)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        switch (launch.standardOutput)
        {
            case Stream::capture:
                posix_spawn_file_actions_adddup2 (&actions, outputFd, STDOUT_FILENO);
                break;
            case Stream::discard:
                posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
                break;
            case Stream::toStandardError:
                posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
                break;
            case Stream::inherit:
                break;
        }

        switch (launch.standardError)
        {
            case Stream::capture:
                posix_spawn_file_actions_adddup2 (&actions, errorFd, STDERR_FILENO);
                break;
            case Stream::discard:
                posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
                break;
            case Stream::inherit:
            case Stream::toStandardError:
                break;
        }

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);

        sigset_t none, defaults;
        sigemptyset (&none);
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGPIPE);
        sigaddset (&defaults, SIGCHLD);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &defaults);

        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

        if (launch.ownProcessGroup)
        {
            posix_spawnattr_setpgroup (&attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }

        posix_spawnattr_setflags (&attributes, flags);

        pid_t pid = -1;
        startError = posix_spawn (&pid, argv.get()[0], &actions, &attributes, argv.get(), envp.get());

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        return startError == 0 ? pid : -1;
    }

    int millisecondsUntil (std::optional<Clock::time_point> deadline)
    {
        if (! deadline.has_value())
            return -1;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (*deadline - Clock::now()).count();
        return (int) std::clamp<decltype (left)> (left, 0, 1000);
    }

    bool passed (std::optional<Clock::time_point> deadline)
    {
        return deadline.has_value() && Clock::now() >= *deadline;
    }

    void end (pid_t pid, bool wholeGroup)
    {
        kill (wholeGroup ? -pid : pid, SIGKILL);

        int status = 0;

        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }

    // Reads both captured streams until each is closed. False, with the ending
    // set, when the deadline passes or the output grows too long first.
    bool collect (Pipe& output, Pipe& error, Result& result, const Launch& launch, std::optional<Clock::time_point> deadline)
    {
        char buffer[4096];

        while (output.readEnd >= 0 || error.readEnd >= 0)
        {
            pollfd ready[2];
            int count = 0;

            for (auto* pipe : { &output, &error })
                if (pipe->readEnd >= 0)
                    ready[count++] = { pipe->readEnd, POLLIN, 0 };

            const int polled = poll (ready, (nfds_t) count, millisecondsUntil (deadline));

            if (polled < 0 && errno != EINTR)
            {
                result.ending = Result::Ending::statusLost;
                result.error = errno;
                return false;
            }

            for (int i = 0; polled > 0 && i < count; ++i)
            {
                if (ready[i].revents == 0)
                    continue;

                auto& pipe = ready[i].fd == output.readEnd ? output : error;
                auto& text = &pipe == &output ? result.output : result.errorOutput;
                const auto got = read (pipe.readEnd, buffer, sizeof (buffer));

                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                {
                    closeIfOpen (pipe.readEnd);
                    continue;
                }

                if (got > 0)
                {
                    text.append (buffer, (size_t) got);

                    if (text.size() > launch.maximumCapture)
                    {
                        result.ending = Result::Ending::outputTooLong;
                        return false;
                    }
                }
            }

            if (passed (deadline))
            {
                result.ending = Result::Ending::timedOut;
                return false;
            }
        }

        return true;
    }

    // Waits for the child's end, polling while there is a deadline. The
    // pauses start short and grow: a child whose streams have just closed is
    // usually ending, and a query's answer should not wait a whole pause for
    // it; one that takes longer costs no more than a poll each 2 ms.
    bool await (pid_t pid, Result& result, std::optional<Clock::time_point> deadline)
    {
        useconds_t pause = 20;

        for (;;)
        {
            int status = 0;
            const auto ended = waitpid (pid, &status, deadline.has_value() ? WNOHANG : 0);

            if (ended == pid)
            {
                if (WIFEXITED (status))
                {
                    result.ending = Result::Ending::exited;
                    result.exitStatus = WEXITSTATUS (status);
                }
                else
                {
                    result.ending = Result::Ending::signalled;
                    result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
                }

                return true;
            }

            if (ended < 0 && errno != EINTR)
            {
                // ECHILD: SIGCHLD was ignored, and the system took the status.
                result.ending = Result::Ending::statusLost;
                result.error = errno;
                return true;
            }

            if (passed (deadline))
            {
                result.ending = Result::Ending::timedOut;
                return false;
            }

            if (ended == 0)
            {
                usleep (pause);
                pause = std::min<useconds_t> (pause * 2, 2000);
            }
        }
    }
} // namespace

std::optional<Identity> identityOf (const std::string& userName)
{
    std::vector<char> buffer (16384);
    passwd entry {};
    passwd* found = nullptr;
    int error;

    while ((error = getpwnam_r (userName.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize (buffer.size() * 2);

    if (error != 0 || found == nullptr)
        return std::nullopt;

    Identity identity;
    identity.uid = entry.pw_uid;
    identity.gid = entry.pw_gid;

    // getgrouplist says how many groups there are on Linux, and only that
    // the list was too short on macOS; either way, try a longer one.
    for (int size = 32; size <= 65536; size *= 2)
    {
        int count = size;
        identity.groups.assign ((size_t) size, 0);

#if JUCE_MAC
        const int listed = getgrouplist (entry.pw_name, (int) entry.pw_gid, reinterpret_cast<int*> (identity.groups.data()), &count);
#else
        const int listed = getgrouplist (entry.pw_name, entry.pw_gid, identity.groups.data(), &count);
#endif

        if (listed >= 0)
        {
            identity.groups.resize ((size_t) count);
            return identity;
        }
    }

    return std::nullopt;
}

juce::String Result::describe() const
{
    switch (ending)
    {
        case Ending::exited:
            return "exited with status " + juce::String (exitStatus);
        case Ending::signalled:
            return "was ended by signal " + juce::String (signal);
        case Ending::couldNotStart:
            return "could not be started: " + juce::String (std::strerror (error));
        case Ending::timedOut:
            return "did not end within its time limit";
        case Ending::outputTooLong:
            return "gave more output than expected";
        case Ending::statusLost:
            return "ended, but how it ended was lost: " + juce::String (std::strerror (error));
    }

    return {};
}

std::optional<std::string> findProgram (const std::string& name)
{
    if (name.empty())
        return std::nullopt;

    if (name[0] == '/')
        return name;

    if (name.find ('/') != std::string::npos)
        return std::nullopt;

    const char* path = std::getenv ("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";

    for (size_t start = 0; start <= folders.size();)
    {
        auto end = folders.find (':', start);

        if (end == std::string::npos)
            end = folders.size();

        // An empty or relative entry names a folder by the current one,
        // which is not this program's to choose from.
        const auto folder = folders.substr (start, end - start);
        start = end + 1;

        if (folder.empty() || folder[0] != '/')
            continue;

        const auto candidate = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat entry;

        if (stat (candidate.c_str(), &entry) == 0 && S_ISREG (entry.st_mode) && access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return std::nullopt;
}

Result run (const Launch& launch)
{
    Result result;

    if (launch.arguments.empty() || launch.arguments[0].empty() || launch.arguments[0][0] != '/')
    {
        result.error = ENOENT;
        return result;
    }

    const auto deadline = launch.timeLimit.has_value() ? std::optional<Clock::time_point> (Clock::now() + *launch.timeLimit)
                                                       : std::nullopt;

    Pipe output, error;

    for (auto [stream, pipe] : { std::pair { launch.standardOutput, &output }, std::pair { launch.standardError, &error } })
    {
        int fds[2];

        if (wantsPipe (stream))
        {
            if (! makePipe (fds))
            {
                result.error = errno;
                return result;
            }

            pipe->readEnd = fds[0];
            pipe->writeEnd = fds[1];
        }
    }

    std::vector<std::string> ownEnvironment;

    if (! launch.environment.has_value())
        for (auto** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
            ownEnvironment.emplace_back (*variable);

    const CStrings argv (launch.arguments);
    const CStrings envp (launch.environment.has_value() ? *launch.environment : ownEnvironment);

    int startError = 0;
    const pid_t pid = launch.runAs.has_value()
                          ? forkAs (launch, *launch.runAs, argv, envp, output.writeEnd, error.writeEnd, startError)
                          : spawn (launch, argv, envp, output.writeEnd, error.writeEnd, startError);

    // The child has its copies; with these closed, its end closes the pipes.
    closeIfOpen (output.writeEnd);
    closeIfOpen (error.writeEnd);

    if (pid < 0)
    {
        result.error = startError;
        return result;
    }

    if (! collect (output, error, result, launch, deadline) || ! await (pid, result, deadline))
        end (pid, launch.ownProcessGroup);

    return result;
}

void prepareProcessState()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;

        // The lowest free number is this one, since the lower ones are open.
        const int opened = open ("/dev/null", O_RDWR);

        if (opened >= 0 && opened != fd)
        {
            dup2 (opened, fd);
            close (opened);
        }
    }

    struct sigaction action
    {
    };
    sigemptyset (&action.sa_mask);

    action.sa_handler = SIG_DFL;
    sigaction (SIGCHLD, &action, nullptr);

    action.sa_handler = SIG_IGN;
    sigaction (SIGPIPE, &action, nullptr);
}
} // namespace Process
