#include "PayloadTestSupport.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PayloadTestSupport
{
ScopedEnv::ScopedEnv (const char* n, const char* value)
    : name (n)
{
    if (const char* old = std::getenv (n))
    {
        hadValue = true;
        oldValue = old;
    }

    if (value != nullptr)
        setenv (n, value, 1);
    else
        unsetenv (n);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        setenv (name.c_str(), oldValue.c_str(), 1);
    else
        unsetenv (name.c_str());
}

TempFolder::TempFolder()
{
    char pattern[] = "/tmp/payload-test-XXXXXX";

    if (mkdtemp (pattern) == nullptr)
        ADD_FAILURE() << "cannot make a temporary folder: " << strerror (errno);
    else
        file = juce::File (pattern);
}

TempFolder::~TempFolder()
{
    if (file != juce::File())
        file.deleteRecursively();
}

namespace
{
    // bwrap's root is a fresh tmpfs; the machine's root never is here.
    bool insideSandbox()
    {
        struct statfs root;
        return std::getenv ("UNINSTALLER_SANDBOX") != nullptr
               && statfs ("/", &root) == 0
               && root.f_type == TMPFS_MAGIC;
    }
} // namespace

juce::File SandboxFiles::prepare (const juce::String& path)
{
    if (! insideSandbox())
    {
        ADD_FAILURE() << "refusing to create " << path << " outside the test sandbox";
        return {};
    }

    juce::File entry (path);

    // Remember the outermost folder that did not exist yet.
    auto outermost = entry;
    for (auto parent = entry.getParentDirectory(); ! parent.exists() && parent != parent.getParentDirectory(); parent = parent.getParentDirectory())
        outermost = parent;

    if (! entry.exists() && ! entry.isSymbolicLink())
        created.addIfNotAlreadyThere (outermost);

    EXPECT_TRUE (entry.getParentDirectory().createDirectory().wasOk()) << path;
    return entry;
}

void SandboxFiles::folder (const juce::String& path)
{
    auto entry = prepare (path);
    if (entry != juce::File())
    {
        EXPECT_TRUE (entry.createDirectory().wasOk()) << path;
    }
}

void SandboxFiles::file (const juce::String& path)
{
    auto entry = prepare (path);
    if (entry != juce::File())
    {
        EXPECT_TRUE (entry.replaceWithText ("plain file")) << path;
    }
}

void SandboxFiles::link (const juce::String& path, const juce::String& target)
{
    auto entry = prepare (path);
    if (entry != juce::File())
    {
        EXPECT_EQ (symlink (target.toRawUTF8(), path.toRawUTF8()), 0) << path << ": " << strerror (errno);
    }
}

SandboxFiles::~SandboxFiles()
{
    for (int i = created.size(); --i >= 0;)
        created[i].deleteRecursively();
}

juce::String standinsDir() { return UNINSTALLER_STANDINS_DIR; }

void ReceiptDatabase::add (const juce::String& packageId)
{
    EXPECT_TRUE (folder.file.getChildFile (packageId).replaceWithText ("receipt")) << packageId;
}

void ReceiptDatabase::remove (const juce::String& packageId)
{
    EXPECT_TRUE (folder.file.getChildFile (packageId).deleteFile()) << packageId;
}

juce::StringArray ReceiptDatabase::ids() const
{
    juce::StringArray names;
    for (const auto& f : folder.file.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

void StandinTest::SetUp()
{
    ASSERT_TRUE (juce::File (standinsDir()).getChildFile ("pkgutil").existsAsFile())
        << "the pkgutil stand-in is missing from " << standinsDir() << "; build the target StandinPkgutil";
}

std::string runInChild (const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe (fds) != 0)
        return std::string ("pipe failed: ") + strerror (errno);

    const pid_t pid = fork();

    if (pid < 0)
        return std::string ("fork failed: ") + strerror (errno);

    if (pid == 0)
    {
        close (fds[0]);
        std::string result;

        try
        {
            result = body();
        }
        catch (const std::exception& e)
        {
            result = std::string ("uncaught exception: ") + e.what();
        }

        auto written = write (fds[1], result.data(), result.size());
        _exit (written == (ssize_t) result.size() ? 0 : 1);
    }

    close (fds[1]);
    std::string result;
    char buffer[4096];

    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) != 0;)
    {
        if (n > 0)
            result.append (buffer, (size_t) n);
        else if (errno != EINTR)
            break;
    }

    close (fds[0]);

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "child ended abnormally (status " + std::to_string (status) + "): " + result;

    return result;
}

bool dropToNobody()
{
    return setgroups (0, nullptr) == 0 && setgid (65534) == 0 && setuid (65534) == 0;
}

ProcessResult runProgram (const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    ProcessResult result;

    // The environment of the child is built here, before the fork.
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
        entries.push_back (*e);

    for (const auto& change : env)
    {
        const auto name = change.substr (0, change.find ('=')) + "=";
        entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const std::string& e)
                                       { return e.compare (0, name.size(), name) == 0; }),
                       entries.end());
        if (change.find ('=') != std::string::npos)
            entries.push_back (change);
    }

    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (const auto& e : entries)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    int out[2], err[2];
    if (pipe2 (out, O_CLOEXEC) != 0 || pipe2 (err, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe failed: " << strerror (errno);
        return result;
    }

    const pid_t pid = fork();

    if (pid == 0)
    {
        dup2 (out[1], 1);
        dup2 (err[1], 2);
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    close (out[1]);
    close (err[1]);

    pollfd fds[] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    std::string* sinks[] = { &result.out, &result.err };
    int open = 2;

    while (open > 0 && poll (fds, 2, -1) >= 0)
    {
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;

            char buffer[4096];
            const auto n = read (fds[i].fd, buffer, sizeof (buffer));

            if (n > 0)
            {
                sinks[i]->append (buffer, (size_t) n);
            }
            else if (n == 0 || errno != EINTR)
            {
                close (fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    waitpid (pid, &status, 0);
    result.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}

std::string joined (const std::vector<std::string>& items)
{
    std::string result;
    for (const auto& item : items)
        result += (result.empty() ? "" : "|") + item;
    return result;
}

std::string readFile (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace PayloadTestSupport
