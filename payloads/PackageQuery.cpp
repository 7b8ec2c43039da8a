#include "payloads/PackageQuery.h"
#include <cstdio>
#include <stdexcept>
#include <string>

namespace
{
// pkgutil --pkgs= takes an extended regular expression and searches with
// it, so com.draskell.narvo.vst would also find com.draskell.narvo.vst3.
// The identifier is therefore matched literally and whole.
juce::String anchoredPattern (const juce::String& packageId)
{
    juce::String pattern ("^");

    for (auto c : packageId)
    {
        if (juce::String (".[]()*+?{}|^$\\").containsChar (c))
            pattern << "\\";

        pattern << juce::String::charToString (c);
    }

    return pattern + "$";
}

juce::String singleQuotedForShell (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}
} // namespace

bool isPackageInstalled (juce::String packageId)
{
    const auto command = "pkgutil --pkgs=" + singleQuotedForShell (anchoredPattern (packageId));

    FILE* pipe = popen (command.toRawUTF8(), "r");

    if (pipe == nullptr)
        throw std::runtime_error ("popen() failed!");

    std::string output;
    char buffer[1024];

    while (! feof (pipe))
    {
        if (fgets (buffer, sizeof (buffer), pipe) != nullptr)
            output += buffer;
        else if (ferror (pipe))
            break; // what was read so far is all there is
    }

    // Only the output counts; the tool's exit status is not trusted.
    pclose (pipe);

    auto result = juce::String::fromUTF8 (output.data(), (int) output.size());

    while (result.endsWithChar ('\n'))
        result = result.dropLastCharacters (1);

    return result == packageId;
}
