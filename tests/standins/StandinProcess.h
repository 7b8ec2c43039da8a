#pragma once

// Helpers for tests that run the stand-ins, and commands that use them, as
// real processes: a temporary folder, a process run with an exact
// environment, the stand-ins' log and a listing of what is in a folder.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace standintest
{
inline const std::string standinsDir = UNINSTALLER_STANDINS_DIR;

// A fresh folder under /tmp (the sandbox's own), removed with everything
// in it when the object goes.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        char pattern[] = "/tmp/uninstaller-test-XXXXXX";

        if (mkdtemp (pattern) == nullptr)
            throw std::runtime_error (std::string ("mkdtemp: ") + std::strerror (errno));

        path = pattern;
    }

    ~TemporaryFolder()
    {
        nftw (
            path.c_str(),
            [] (const char* p, const struct stat*, int, FTW*)
            {
                ::remove (p);
                return 0;
            },
            16,
            FTW_DEPTH | FTW_PHYS);
    }

    std::string path;

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;
};

struct ProcessResult
{
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string output, errors;
};

// argv and "NAME=value" entries as execve wants them, made before a fork so
// that the child only has to call exec.
struct ExecArguments
{
    ExecArguments (const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
    {
        for (auto& [name, value] : environment)
            envStrings.push_back (name + "=" + value);

        for (auto& a : argv)
            args.push_back (const_cast<char*> (a.c_str()));
        args.push_back (nullptr);

        for (auto& e : envStrings)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);
    }

    std::vector<std::string> envStrings;
    std::vector<char*> args, envp;
};

// Runs the program at argv[0] (an absolute path) with exactly the given
// environment, in the given folder, with no input, capturing both output
// streams.
inline ProcessResult runProcess (const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& environment,
                                 const std::string& workingDirectory)
{
    // Everything the child needs is prepared before the fork.
    const ExecArguments exec (argv, environment);
    auto& args = exec.args;
    auto& envp = exec.envp;

    // Close-on-exec, so that no other child keeps these pipes open. Tests
    // run processes from several threads, so on Linux the flag is set
    // atomically; macOS has no pipe2.
    int outPipe[2], errPipe[2];
#if defined(__linux__)
    if (pipe2 (outPipe, O_CLOEXEC) != 0 || pipe2 (errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("pipe2 failed");
#else
    if (pipe (outPipe) != 0 || pipe (errPipe) != 0)
        throw std::runtime_error ("pipe failed");
    for (int fd : { outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
        fcntl (fd, F_SETFD, FD_CLOEXEC);
#endif

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error ("fork failed");

    if (pid == 0)
    {
        const int devNull = open ("/dev/null", O_RDONLY);
        if (devNull < 0 || dup2 (devNull, 0) < 0 || dup2 (outPipe[1], 1) < 0 || dup2 (errPipe[1], 2) < 0
            || chdir (workingDirectory.c_str()) != 0)
            _exit (126);

        execve (args[0], args.data(), envp.data());
        const char message[] = "runProcess: execve failed\n";
        [[maybe_unused]] auto ignored = write (2, message, sizeof (message) - 1);
        _exit (127);
    }

    close (outPipe[1]);
    close (errPipe[1]);

    ProcessResult result;
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &result.output, &result.errors };

    for (int openStreams = 2; openStreams > 0;)
    {
        if (poll (fds, 2, -1) < 0 && errno != EINTR)
            throw std::runtime_error ("poll failed");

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
            }
            else
            {
                sinks[k]->append (buffer, (size_t) n);
            }
        }
    }

    int status = 0;
    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error ("waitpid failed");

    result.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}

// A small, fixed environment with the stand-ins first on PATH, plus the
// given variables; nothing is inherited from the test's own environment but
// the sanitizers' options, which say how a sanitized build runs, not what a
// stand-in does.
inline std::map<std::string, std::string> standinEnvironment (const std::map<std::string, std::string>& extra = {})
{
    std::map<std::string, std::string> environment {
        { "PATH", standinsDir + ":/usr/bin:/bin" },
        { "HOME", "/home/tester" },
        { "LANG", "C.UTF-8" },
    };

    for (auto name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS" })
        if (const char* value = std::getenv (name))
            environment[name] = value;

    for (auto& [name, value] : extra)
        environment[name] = value;

    return environment;
}

// Whether a program that a test needs is there to be run.
inline bool isExecutable (const std::string& path)
{
    return access (path.c_str(), X_OK) == 0;
}

inline bool exists (const std::string& path)
{
    struct stat info;
    return lstat (path.c_str(), &info) == 0;
}

inline std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeFile (const std::string& path, const std::string& content)
{
    std::ofstream out (path, std::ios::binary);
    out << content;
    if (! out)
        throw std::runtime_error ("cannot write " + path);
}

inline void makeFolder (const std::string& path)
{
    if (mkdir (path.c_str(), 0755) != 0)
        throw std::runtime_error ("mkdir " + path + ": " + std::strerror (errno));
}

// The stand-ins' log, one invocation per entry: the tool's name, then its
// arguments, with the log's escapes undone.
inline std::vector<std::vector<std::string>> readStandinLog (const std::string& path)
{
    std::vector<std::vector<std::string>> entries;
    std::istringstream lines (readFile (path));

    for (std::string line; std::getline (lines, line);)
    {
        std::vector<std::string> fields (1);

        for (size_t i = 0; i < line.size(); ++i)
        {
            if (line[i] == '\t')
            {
                fields.emplace_back();
            }
            else if (line[i] == '\\' && i + 1 < line.size())
            {
                const char e = line[++i];
                fields.back() += e == 't' ? '\t' : e == 'n' ? '\n'
                                               : e == 'r'   ? '\r'
                                                            : e;
            }
            else
            {
                fields.back() += line[i];
            }
        }

        entries.push_back (fields);
    }

    return entries;
}

// Everything under a folder, as paths relative to it, without following
// symbolic links.
inline std::set<std::string> listTree (const std::string& root, const std::string& prefix = {})
{
    std::set<std::string> found;
    DIR* dir = opendir ((root + "/" + prefix).c_str());

    if (dir == nullptr)
        return found;

    while (auto* entry = readdir (dir))
    {
        const std::string name = entry->d_name;

        if (name == "." || name == "..")
            continue;

        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        found.insert (relative);

        struct stat info;
        if (lstat ((root + "/" + relative).c_str(), &info) == 0 && S_ISDIR (info.st_mode))
            found.merge (listTree (root, relative));
    }

    closedir (dir);
    return found;
}
} // namespace standintest
