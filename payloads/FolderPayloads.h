#pragma once

#include "payloads/Payload.h"
#include "payloads/PlannedCommand.h"
#include "process/Process.h"
#include <functional>
#include <optional>
#include <string>

// The machine-wide folder of shared files, with the receipt of its installer
// package.
class CommonNewPayload : public Payload
{
public:
    CommonNewPayload() = default;

    juce::String getName() override;
    void collectFiles() override;
    void collectPackages() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommonNewPayload)
};

// A folder in a user's own tree. That user's processes can re-point every
// link along its path at any moment, also between a check and the removal,
// so it is never removed with root's rights, which would follow such a link
// anywhere: it is left out of the privileged script and removed by
// removeAsOwner, with the rights of the user it belongs to. rm can then reach
// nothing that this user could not remove anyway.
class UserFolderPayload : public Payload
{
public:
    // owner: the user whose rights the removal runs with; nothing: the
    // program's own.
    explicit UserFolderPayload (std::optional<Process::Identity> owner = std::nullopt);

    // Removes each collected path with /bin/rm -rf, in a child in its own
    // process group that runs as the owner. What it could not remove shows
    // in verifyRemoval, like anything else that is left; nothing is tried
    // again with other rights. onStart hears of each command as it starts.
    void removeAsOwner (const std::function<void (const PlannedCommand&)>& onStart = {});

    // What removeAsOwner runs, one command a collected path, with whose
    // rights it runs.
    std::vector<PlannedCommand> getRemovalCommands() const;

private:
    const std::optional<Process::Identity> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserFolderPayload)
};

// The current user's preset folder in Documents; no installer package knows
// it. It is removed with the rights of the user who runs the program.
class LocalNewPayload : public UserFolderPayload
{
public:
    LocalNewPayload() = default;

    juce::String getName() override;
    void collectFiles() override;
    void collectPackages() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalNewPayload)
};

// True when the bytes come back unchanged from a juce::String made of them:
// valid UTF-8 that the framework reads as it stands. A path that fails this
// would name some other place once it is in the framework's hands, so it is
// never checked or removed.
bool survivesAsText (const std::string& bytes);

// The one rule for a home folder, as the system or the user database gives
// it byte for byte: why it cannot name the folders below it exactly, or
// nothing if it can. The framework turns an empty or relative path into
// some other absolute one, and reads bytes that are not UTF-8 as other text,
// so the folder it would name is not the one to check or remove.
juce::String homeFolderProblem (const std::string& home);

// Another user's preset folder: Documents/draskell/narvo below the home
// folder the user database gives for them. The command-line tool removes it
// for each user it is asked to, with that user's ids and groups; the window
// only ever removes its own user's.
class UserPresetsPayload : public UserFolderPayload
{
public:
    UserPresetsPayload (const juce::String& userName, const juce::File& homeFolder, const Process::Identity& identity);

    juce::String getName() override;
    juce::String getUser() const override { return userName; }
    void collectFiles() override;
    void collectPackages() override;

private:
    const juce::String userName;
    const juce::File homeFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserPresetsPayload)
};
