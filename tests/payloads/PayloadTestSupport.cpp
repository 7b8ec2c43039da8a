/*
 * Builds the temporary surroundings the payload tests run in and takes them down again. Overridden
 * variables, temporary folders and entries at system paths are each held by an object whose
 * destructor undoes the change, so the lifetime of that object is the lifetime of the state. The
 * fixture points PATH and the receipts variable at its own folders, and programs started from a
 * test inherit both. Child processes are used either to run a function under other rights or to
 * run a program and capture its output.
 */
#include "PayloadTestSupport.h"
#include "../standins/StandinProcess.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <limits.h>
#include <linux/magic.h>
#include <map>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PayloadTestSupport
{
ScopedEnv::ScopedEnv (const char* n, const char* value)
    : name (n)
{
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    // hadValue keeps a variable that was set but empty apart from one that was not set.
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
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/payload-test-XXXXXX";

    if (mkdtemp (pattern) == nullptr)
        ADD_FAILURE() << "cannot make a temporary folder: " << strerror (errno);
    else
        file = juce::File (pattern);
}

TempFolder::~TempFolder()
{
    // The file is still empty when mkdtemp failed, and then there is nothing to delete.
    if (file != juce::File())
        file.deleteRecursively();
}

namespace
{
    // bwrap's root is a fresh tmpfs; the machine's root never is here.
    bool insideSandbox()
    {
        struct statfs root;
        // The variable alone could be set on an ordinary machine, so the root's file system has to
        // agree. A failing statfs counts as outside.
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
    // With only /opt present, /opt/Application Support/draskell/narvo leads up to /opt/Application
    // Support, and deleting that one folder later removes the whole chain. This must run before
    // the parents are created below. The second condition ends the climb at the root.
    for (auto parent = entry.getParentDirectory(); ! parent.exists() && parent != parent.getParentDirectory(); parent = parent.getParentDirectory())
        outermost = parent;

    // exists() follows links and is false for a dangling one, so the link check keeps an entry
    // that was already there from being deleted later.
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
        // symlink does not need its target to exist, but it fails if something already stands at
        // the path.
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
    // A receipt is a file named after its identifier, so adding one twice still leaves one.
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
    // Folder listings come in no fixed order; sorting makes the names comparable.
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
        // _exit runs no exit handlers and does not flush buffers copied from the parent. Returning
        // instead would unwind into the fixture and delete folders the parent still uses.
        _exit (written == (ssize_t) result.size() ? 0 : 1);
    }

    // While the parent holds a write end, read never reports the end of the data.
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
    // Waiting comes after reading, because a child with more output than the pipe holds would
    // block in write and never exit.
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "child ended abnormally (status " + std::to_string (status) + "): " + result;

    return result;
}

bool dropToNobody()
{
    // The user goes last, since without root the groups can no longer be changed. The first
    // failure stops the chain and leaves errno for the caller.
    return setgroups (0, nullptr) == 0 && setgid (65534) == 0 && setuid (65534) == 0;
}

ProcessResult runProgram (const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    // This process's environment, with the given entries set or unset.
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto equals = entry.find ('=');
        environment[entry.substr (0, equals)] = equals == std::string::npos ? "" : entry.substr (equals + 1);
    }

    for (const auto& change : env)
    {
        const auto equals = change.find ('=');
        // A bare NAME removes the variable, while "NAME=" sets it to an empty value.
        if (equals == std::string::npos)
            environment.erase (change);
        else
            environment[change.substr (0, equals)] = change.substr (equals + 1);
    }

    char workingDirectory[PATH_MAX] = {};
    if (getcwd (workingDirectory, sizeof (workingDirectory)) == nullptr)
        std::strcpy (workingDirectory, "/tmp");

    ProcessResult result;

    try
    {
        const auto ran = standintest::runProcess (args, environment, workingDirectory);
        result.out = ran.output;
        result.err = ran.errors;
        result.status = ran.status;
    }
    catch (const std::exception& e)
    {
        // The test is marked as failed and the caller gets empty output with status -1.
        ADD_FAILURE() << "cannot run " << args[0] << ": " << e.what();
    }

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
