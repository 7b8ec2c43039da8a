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

// A plain file in the folder's place is not ours. But a folder whose state
// cannot be read (macOS guards Documents, a parent may not be searched)
// may well be, and must not be passed over as if it were absent.
void addFolderIfPresent (Payload& payload, const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (path.isEmpty())
        return;

    struct stat info;

    if (stat (path.toRawUTF8(), &info) == 0 ? S_ISDIR (info.st_mode)
                                            : (errno != ENOENT && errno != ENOTDIR))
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
