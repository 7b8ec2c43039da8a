#include "payloads/FolderPayloads.h"
#include "payloads/ProductWords.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File productFolderIn (juce::File folder, const char* subfolder)
{
    if (subfolder != nullptr)
        folder = folder.getChildFile (subfolder);

    return folder.getChildFile (ProductWords::maker).getChildFile (ProductWords::product);
}

juce::File productFolderIn (juce::File::SpecialLocationType location, const char* subfolder)
{
    return productFolderIn (juce::File::getSpecialLocation (location), subfolder);
}

// What stands at the folder's place, judged by the entry itself (lstat, not
// the framework's isDirectory, which follows links): a folder, a link to a
// folder, or a dangling link is collected, and rm removes the entry, never a
// link's target. A plain file, or a link to one, is not ours. A place whose
// state cannot be read (macOS guards Documents, a parent may not be
// searched) may well hold the folder, and must not be passed over as if it
// were empty.
bool mayHoldFolder (const juce::String& path)
{
    struct stat entry;

    if (lstat (path.toRawUTF8(), &entry) != 0)
        return errno != ENOENT && errno != ENOTDIR;

    if (S_ISDIR (entry.st_mode))
        return true;

    if (! S_ISLNK (entry.st_mode))
        return false;

    struct stat target;

    if (stat (path.toRawUTF8(), &target) == 0)
        return S_ISDIR (target.st_mode);

    return true; // dangling, or its target cannot be read
}

// The home folder as the system gives it, byte for byte. On macOS the
// framework asks Foundation, whose answer is always text; elsewhere it takes
// HOME, or the user database's entry when HOME is not set.
std::string systemHomeFolder()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString();
#else
    if (const char* home = std::getenv ("HOME"))
        return home;

    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;

    return {};
#endif
}

// The bytes as text for the report: printable UTF-8 as it is, every other
// byte as \xNN.
juce::String forDisplay (const std::string& bytes)
{
    juce::String shown;

    for (size_t i = 0; i < bytes.size();)
    {
        const auto c = (unsigned char) bytes[i];
        const size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2
                                         : (c & 0xf0) == 0xe0   ? 3
                                         : (c & 0xf8) == 0xf0   ? 4
                                                                : 0;

        if (length > 1 && i + length <= bytes.size()
            && juce::CharPointer_UTF8::isValidString (bytes.data() + i, (int) length))
        {
            shown << juce::String::fromUTF8 (bytes.data() + i, (int) length);
            i += length;
            continue;
        }

        if (length == 1 && c >= 0x20 && c != 0x7f)
        {
            shown << (char) c;
        }
        else
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "\\x%02x", c);
            shown << hex;
        }

        ++i;
    }

    return shown;
}

void addFolderIfPresent (Payload& payload, const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (path.isNotEmpty() && mayHoldFolder (path))
        payload.addPathIfPresent (path);
}
} // namespace

bool survivesAsText (const std::string& bytes)
{
    return juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size())
           && juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).toStdString() == bytes;
}

juce::String homeFolderProblem (const std::string& home)
{
    if (home.empty())
        return "the home folder is not set";

    if (! survivesAsText (home))
        return "the home folder's path is not valid UTF-8";

    if (home[0] != '/')
        return "the home folder is not an absolute path";

    return {};
}

juce::String CommonNewPayload::getName() { return "Common files"; }

void CommonNewPayload::collectFiles()
{
    addFolderIfPresent (*this, productFolderIn (juce::File::commonApplicationDataDirectory, "Application Support"));
}

void CommonNewPayload::collectPackages()
{
    addPackageIfInstalled (ProductWords::packageIdentifier (".common"));
}

juce::String LocalNewPayload::getName() { return "User preset files"; }

void LocalNewPayload::collectFiles()
{
    const auto home = systemHomeFolder();

    if (const auto problem = homeFolderProblem (home); problem.isNotEmpty())
    {
        const auto place = home.empty() ? juce::String ("~") : forDisplay (home);
        addPlaceNotChecked (place + "/Documents/" + ProductWords::maker + "/" + ProductWords::product, problem);
        return;
    }

    addFolderIfPresent (*this, productFolderIn (juce::File::userDocumentsDirectory, nullptr));
}

// The presets were never installed by a package, so there is no receipt.
void LocalNewPayload::collectPackages() {}

UserFolderPayload::UserFolderPayload (std::optional<Process::Identity> ownerToRunAs)
    : owner (std::move (ownerToRunAs))
{
}

void UserFolderPayload::removeAsOwner (const std::function<void (const PlannedCommand&)>& onStart)
{
    for (auto& command : getRemovalCommands())
    {
        if (onStart != nullptr)
            onStart (command);

        Process::Launch launch;

        for (auto& word : command.argv)
            launch.arguments.push_back (word.toStdString());

        launch.ownProcessGroup = true;
        launch.standardOutput = Process::Stream::toStandardError;
        launch.runAs = owner;
        Process::run (launch);
    }
}

std::vector<PlannedCommand> UserFolderPayload::getRemovalCommands() const
{
    std::vector<PlannedCommand> commands;

    for (auto& path : files())
    {
        PlannedCommand command;
        command.argv = { "/bin/rm", "-rf", "--", path };
        command.text = "/bin/rm -rf -- '" + path.replace ("'", "'\\''") + "'";

        if (owner.has_value())
        {
            command.asUser = getUser();
            command.uid = owner->uid;
            command.text << " (as uid " << juce::String ((juce::int64) owner->uid) << ")";
        }

        commands.push_back (command);
    }

    return commands;
}

UserPresetsPayload::UserPresetsPayload (const juce::String& user, const juce::File& home, const Process::Identity& identity)
    : UserFolderPayload (identity), userName (user), homeFolder (home)
{
}

juce::String UserPresetsPayload::getName() { return "User preset files (" + userName + ")"; }

void UserPresetsPayload::collectFiles()
{
    addFolderIfPresent (*this, productFolderIn (homeFolder, "Documents"));
}

void UserPresetsPayload::collectPackages() {}
