#include "payloads/FolderPayloads.h"
#include "payloads/PluginPayloads.h"
#include "support/Support.h"
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace
{
enum class Kind
{
    aax,
    au,
    vst2,
    vst3,
    common,
    local
};

struct KindInfo
{
    Kind kind;
    const char* path; // "~/" stands for the home folder
    const char* packageId;
};

const KindInfo kinds[] = {
    { Kind::aax, "/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin", "com.draskell.narvo.aax" },
    { Kind::au, "/Library/Audio/Plug-Ins/Components/narvo.component", "com.draskell.narvo.au" },
    { Kind::vst2, "/Library/Audio/Plug-Ins/VST/narvo.vst", "com.draskell.narvo.vst" },
    { Kind::vst3, "/Library/Audio/Plug-Ins/VST3/narvo.vst3", "com.draskell.narvo.vst3" },
    { Kind::common, "/opt/Application Support/draskell/narvo", "com.draskell.narvo.common" },
    { Kind::local, "~/Documents/draskell/narvo", nullptr },
};

const KindInfo& infoFor (Kind kind)
{
    for (const auto& info : kinds)
        if (info.kind == kind)
            return info;

    std::abort();
}

std::unique_ptr<Payload> makePayload (Kind kind)
{
    switch (kind)
    {
        case Kind::aax:
            return std::make_unique<AaxNewPayload>();
        case Kind::au:
            return std::make_unique<AuNewPayload>();
        case Kind::vst2:
            return std::make_unique<Vst2NewPayload>();
        case Kind::vst3:
            return std::make_unique<Vst3Payload>();
        case Kind::common:
            return std::make_unique<CommonNewPayload>();
        case Kind::local:
            return std::make_unique<LocalNewPayload>();
    }

    std::abort();
}

// Expands "~/" from HOME itself, not through the code under test.
juce::String resolve (const char* path)
{
    if (std::strncmp (path, "~/", 2) == 0)
        return juce::String (std::getenv ("HOME")) + (path + 1);

    return path;
}

std::string joined (const juce::StringArray& list) { return list.joinIntoString ("|").toStdString(); }

enum class Made
{
    folder,
    file,
    link
};

struct Entry
{
    Made type;
    const char* path;
    const char* target = nullptr;
};

struct Row
{
    const char* what;
    Kind kind;
    std::vector<Entry> installed;
    bool receiptKnown;
    bool pathCollected, packageCollected;
    bool pathLeft, receiptLeft; // what the removal leaves behind
    bool result;
    const char* report; // "<path>" stands for the kind's path
    const char* home = nullptr;
};

class PayloadKinds : public StandinTest
{
protected:
    void run (const Row& row)
    {
        SCOPED_TRACE (row.what);

        std::optional<ScopedEnv> home;
        if (row.home != nullptr)
            home.emplace ("HOME", row.home);

        SandboxFiles sandbox;
        if (row.home != nullptr)
            sandbox.folder (row.home);

        for (const auto& entry : row.installed)
        {
            switch (entry.type)
            {
                case Made::folder:
                    sandbox.folder (resolve (entry.path));
                    break;
                case Made::file:
                    sandbox.file (resolve (entry.path));
                    break;
                case Made::link:
                    sandbox.link (resolve (entry.path), resolve (entry.target));
                    break;
            }
        }

        const auto& info = infoFor (row.kind);
        const auto kindPath = resolve (info.path);

        if (row.receiptKnown)
            receipts.add (info.packageId);

        auto payload = makePayload (row.kind);
        payload->collectFiles();
        payload->collectPackages();

        EXPECT_EQ (joined (payload->files()), row.pathCollected ? kindPath.toStdString() : "");
        EXPECT_EQ (joined (payload->packages()), row.packageCollected ? info.packageId : "");

        // What the removal command would have done.
        if (row.pathCollected && ! row.pathLeft)
        {
            EXPECT_TRUE (juce::File (kindPath).deleteRecursively());
        }

        if (row.receiptKnown && ! row.receiptLeft)
            receipts.remove (info.packageId);

        EXPECT_EQ (payload->verifyRemoval(), row.result);
        EXPECT_EQ (payload->report.toStdString(), juce::String (row.report).replace ("<path>", kindPath).toStdString());
    }
};

const char* const aaxBundle = "/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin";
const char* const auBundle = "/Library/Audio/Plug-Ins/Components/narvo.component";
const char* const vst2Bundle = "/Library/Audio/Plug-Ins/VST/narvo.vst";
const char* const vst3Bundle = "/Library/Audio/Plug-Ins/VST3/narvo.vst3";
const char* const commonFolder = "/opt/Application Support/draskell/narvo";
const char* const presetFolder = "~/Documents/draskell/narvo";
} // namespace

TEST_F (PayloadKinds, ReportTextsOfTheTypicalOutcomes)
{
    const Row rows[] = {
        { "everything removed", Kind::aax, { { Made::folder, aaxBundle } }, true, true, true, false, false, true, "AAX\r\n---\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "bundle and receipt both left", Kind::vst3, { { Made::folder, vst3Bundle } }, true, true, true, true, true, false, "VST3\r\n----\r\n\r\nUnable to remove:\r\n    <path>\r\n\r\nUnable to remove installation package\r\n\r\n\r\n" },
        { "only the receipt left", Kind::au, { { Made::folder, auBundle } }, true, true, true, false, true, false, "AU\r\n--\r\n\r\nUnable to remove installation package\r\n\r\n\r\n" },
        { "shared files removed", Kind::common, { { Made::folder, commonFolder } }, true, true, true, false, false, true, "Common files\r\n------------\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "presets removed", Kind::local, { { Made::file, "~/Documents/draskell/narvo/Warm.preset" } }, false, true, false, false, false, true, "User preset files\r\n-----------------\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
    };

    for (const auto& row : rows)
        run (row);
}

TEST_F (PayloadKinds, WhatIsPresentIsCollectedAndVerified)
{
    const Row rows[] = {
        { "nothing present", Kind::vst2, {}, false, false, false, false, false, true, "" },
        { "only the identifier", Kind::vst2, {}, true, false, true, false, false, true, "VST2\r\n----\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "only the path", Kind::au, { { Made::folder, auBundle } }, false, true, false, false, false, true, "AU\r\n--\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "path and identifier", Kind::vst3, { { Made::folder, vst3Bundle } }, true, true, true, false, false, true, "VST3\r\n----\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "path left, receipt gone", Kind::vst3, { { Made::folder, vst3Bundle } }, true, true, true, true, false, false, "VST3\r\n----\r\n\r\nUnable to remove:\r\n    <path>\r\n\r\n\r\n\r\n" },
        { "receipt left, path gone", Kind::common, { { Made::folder, commonFolder } }, true, true, true, false, true, false, "Common files\r\n------------\r\n\r\nUnable to remove installation package\r\n\r\n\r\n" },
        { "receipt of the shared files known, folder gone", Kind::common, {}, true, false, true, false, false, true, "Common files\r\n------------\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "plain file at the shared folder's place", Kind::common, { { Made::file, commonFolder } }, false, false, false, false, false, true, "" },
        { "plain file at the preset folder's place", Kind::local, { { Made::file, presetFolder } }, false, false, false, false, false, true, "" },
        { "plain file at a bundle's place", Kind::vst2, { { Made::file, vst2Bundle } }, false, true, false, false, false, true, "VST2\r\n----\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "link to an existing bundle", Kind::aax, { { Made::folder, "/opt/elsewhere/narvo.aaxplugin" }, { Made::link, aaxBundle, "/opt/elsewhere/narvo.aaxplugin" } }, false, true, false, false, false, true, "AAX\r\n---\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        // The entry at the place decides, not what a link points to.
        { "link whose target is gone", Kind::aax, { { Made::link, aaxBundle, "/opt/elsewhere/narvo.aaxplugin" } }, false, true, false, false, false, true, "AAX\r\n---\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "link whose target is gone, and it stays", Kind::aax, { { Made::link, aaxBundle, "/opt/elsewhere/narvo.aaxplugin" } }, false, true, false, true, false, false, "AAX\r\n---\r\n\r\nUnable to remove:\r\n    <path>\r\n\r\n\r\n\r\n" },
        { "link to an existing shared folder", Kind::common, { { Made::folder, "/opt/elsewhere/narvo" }, { Made::link, commonFolder, "/opt/elsewhere/narvo" } }, false, true, false, false, false, true, "Common files\r\n------------\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "dangling link at the shared folder's place", Kind::common, { { Made::link, commonFolder, "/opt/elsewhere/narvo" } }, false, true, false, false, false, true, "Common files\r\n------------\r\n\r\nComponent uninstalled succesfully\r\n\r\n\r\n" },
        { "dangling link at the preset folder's place, and it stays", Kind::local, { { Made::link, presetFolder, "/opt/elsewhere/presets" } }, false, true, false, true, false, false, "User preset files\r\n-----------------\r\n\r\nUnable to remove:\r\n    <path>\r\n\r\n\r\n\r\n" },
        { "link to a plain file at the shared folder's place", Kind::common, { { Made::file, "/opt/elsewhere/narvo" }, { Made::link, commonFolder, "/opt/elsewhere/narvo" } }, false, false, false, false, false, true, "" },
        { "bundle in the user's own Library", Kind::vst3, { { Made::folder, "~/Library/Audio/Plug-Ins/VST3/narvo.vst3" } }, false, false, false, false, false, true, "" },
        { "preset folder of another user", Kind::local, { { Made::folder, "/home/other/Documents/draskell/narvo" } }, false, false, false, false, false, true, "" },
        { "home path with a space and a quote", Kind::local, { { Made::folder, presetFolder } }, false, true, false, true, false, false, "User preset files\r\n-----------------\r\n\r\nUnable to remove:\r\n    /tmp/it's a home/Documents/draskell/narvo\r\n\r\n\r\n\r\n", "/tmp/it's a home" },
    };

    for (const auto& row : rows)
        run (row);
}

// pkgutil searches with the pattern it is given, so com.draskell.narvo.vst
// alone would also find com.draskell.narvo.vst3.
TEST_F (PayloadKinds, EachReceiptIsFoundByItsOwnKindOnly)
{
    auto expectCollected = [] (std::function<bool (const KindInfo&)> known)
    {
        for (const auto& info : kinds)
        {
            SCOPED_TRACE (info.packageId != nullptr ? info.packageId : "user presets");
            auto payload = makePayload (info.kind);
            payload->collectPackages();
            EXPECT_EQ (joined (payload->packages()), info.packageId != nullptr && known (info) ? info.packageId : "");
        }
    };

    for (const auto& alone : kinds)
    {
        if (alone.packageId == nullptr)
            continue;

        SCOPED_TRACE (juce::String ("only ") + alone.packageId);
        receipts.add (alone.packageId);
        expectCollected ([&] (const KindInfo& info)
                         { return info.kind == alone.kind; });
        receipts.remove (alone.packageId);
    }

    SCOPED_TRACE ("all five");
    for (const auto& info : kinds)
        if (info.packageId != nullptr)
            receipts.add (info.packageId);

    ASSERT_EQ (receipts.ids().size(), 5);
    expectCollected ([] (const KindInfo&)
                     { return true; });
}

// A path below a folder that may not be searched could still be there: it is
// collected, and afterwards reported as not removed instead of as gone.
TEST_F (PayloadKinds, PathWhoseStateCannotBeReadCountsAsPresent)
{
    struct Locked
    {
        Kind kind;
        const char* lockedFolder;
        const char* home;
        const char* report;
    };

    const Locked rows[] = {
        { Kind::aax, "/Library/Application Support/Avid", nullptr, "AAX\r\n---\r\n\r\nUnable to remove:\r\n    <path>\r\n\r\n\r\n\r\n" },
        { Kind::common, "/opt/Application Support", nullptr, "Common files\r\n------------\r\n\r\nUnable to remove:\r\n    <path>\r\n\r\n\r\n\r\n" },
        { Kind::local, "~/Documents", "/tmp/locked home", "User preset files\r\n-----------------\r\n\r\nUnable to remove:\r\n    <path>\r\n\r\n\r\n\r\n" },
    };

    for (const auto& row : rows)
    {
        std::optional<ScopedEnv> home;
        SandboxFiles sandbox;

        if (row.home != nullptr)
        {
            home.emplace ("HOME", row.home);
            sandbox.folder (row.home);
        }

        const auto kindPath = resolve (infoFor (row.kind).path);
        SCOPED_TRACE (kindPath);
        sandbox.folder (kindPath);
        ASSERT_EQ (chmod (resolve (row.lockedFolder).toRawUTF8(), 0700), 0);

        const auto seen = runInChild ([&]
                                      {
            if (! dropToNobody())
                return std::string ("cannot drop to nobody: ") + strerror (errno);

            std::string result = access (kindPath.toRawUTF8(), F_OK) == 0 ? "access succeeds" : strerror (errno);

            auto payload = makePayload (row.kind);
            payload->collectFiles();
            result += "\nfiles: " + joined (payload->files());
            result += payload->verifyRemoval() ? "\nremoved\n" : "\nleft\n";
            return result + payload->report.toStdString(); });

        EXPECT_EQ (seen, "Permission denied\nfiles: " + kindPath.toStdString() + "\nleft\n" + juce::String (row.report).replace ("<path>", kindPath).toStdString());
    }
}
