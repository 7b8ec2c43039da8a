#include "payloads/Payload.h"
#include "payloads/PackageQuery.h"
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::String lineEnd = "\r\n";

// The entry itself decides, not what it points to: a link at the path is
// present, dangling or not, and it is what rm removes. Only "no such entry"
// proves absence; any other failure (e.g. a parent folder that may not be
// searched) leaves the path possibly present, and it must then neither be
// skipped at collection nor called removed.
bool mayExist (const juce::String& path)
{
    if (path.isEmpty())
        return false;

    struct stat entry;

    if (lstat (path.toRawUTF8(), &entry) == 0)
        return true;

    return errno != ENOENT && errno != ENOTDIR;
}
} // namespace

void Payload::addPathIfPresent (juce::String path)
{
    if (mayExist (path))
        files.add (path);
}

void Payload::addPackageIfInstalled (const juce::String& packageId)
{
    const auto answer = queryReceipt (packageId);

    if (answer.state == ReceiptAnswer::State::absent)
        return;

    packages.add (packageId);

    if (answer.state == ReceiptAnswer::State::notChecked)
        packagesNotChecked.push_back ({ packageId, answer.reason });
}

bool Payload::verifyRemoval()
{
    if (files.isEmpty() && packages.isEmpty() && notChecked.empty())
        return true;

    const auto name = getName();
    report << name << lineEnd
           << juce::String::repeatedString ("-", name.length()) << lineEnd
           << lineEnd;

    bool success = true;

    for (const auto& path : files)
    {
        if (! mayExist (path))
            continue;

        filesLeft.add (path);

        // Each kind collects one path at most, so only the first one left is
        // named, with why where that is known.
        auto shown = path;

        for (auto& place : notChecked)
            if (place.what == path)
                shown = place.shown();

        if (success)
            report << "Unable to remove:" << lineEnd
                   << "    " << shown << lineEnd;

        success = false;
    }

    for (const auto& place : notChecked)
    {
        if (success)
            report << "Unable to remove:" << lineEnd
                   << "    " << place.shown() << lineEnd;

        success = false;
    }

    if (! success)
        report << lineEnd;

    for (const auto& packageId : packages)
    {
        const auto answer = queryReceipt (packageId);

        if (answer.state != ReceiptAnswer::State::absent)
        {
            packagesLeft.add (packageId);

            if (answer.state == ReceiptAnswer::State::notChecked)
                packagesLeftNotChecked.push_back ({ packageId, answer.reason });

            report << "Unable to remove installation package" << lineEnd;
            success = false;
        }
    }

    if (success)
        report << "Component uninstalled succesfully" << lineEnd;

    report << lineEnd << lineEnd;
    return success;
}
