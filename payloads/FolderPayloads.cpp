#include "payloads/FolderPayloads.h"
#include "payloads/PackageQuery.h"
#include "payloads/ProductWords.h"
#include <cerrno>
#include <sys/stat.h>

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

void addFolderIfPresent (Payload& payload, const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (path.isNotEmpty() && mayHoldFolder (path))
        payload.addPathIfPresent (path);
}
} // namespace

juce::String CommonNewPayload::getName() { return "Common files"; }

void CommonNewPayload::collectFiles()
{
    addFolderIfPresent (*this, productFolderIn (juce::File::commonApplicationDataDirectory, "Application Support"));
}

void CommonNewPayload::collectPackages()
{
    const auto packageId = ProductWords::packageIdentifier (".common");

    if (isPackageInstalled (packageId))
        packages.add (packageId);
}

juce::String LocalNewPayload::getName() { return "User preset files"; }

void LocalNewPayload::collectFiles()
{
    addFolderIfPresent (*this, productFolderIn (juce::File::userDocumentsDirectory, nullptr));
}

// The presets were never installed by a package, so there is no receipt.
void LocalNewPayload::collectPackages() {}

UserPresetsPayload::UserPresetsPayload (const juce::String& user, const juce::File& home)
    : userName (user), homeFolder (home)
{
}

juce::String UserPresetsPayload::getName() { return "User preset files (" + userName + ")"; }

void UserPresetsPayload::collectFiles()
{
    addFolderIfPresent (*this, productFolderIn (homeFolder, "Documents"));
}

void UserPresetsPayload::collectPackages() {}
