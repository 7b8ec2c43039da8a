#pragma once

#include "payloads/Payload.h"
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

// The current user's preset folder in Documents; no installer package knows it.
class LocalNewPayload : public Payload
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
// for each user it is asked to; the window only ever removes its own user's.
class UserPresetsPayload : public Payload
{
public:
    UserPresetsPayload (const juce::String& userName, const juce::File& homeFolder);

    juce::String getName() override;
    void collectFiles() override;
    void collectPackages() override;

private:
    const juce::String userName;
    const juce::File homeFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserPresetsPayload)
};
