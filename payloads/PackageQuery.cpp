#include "payloads/PackageQuery.h"
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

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

// The shell's own statuses for a command it could not run (127: not found,
// 126: not executable) or that died of a signal (128 + the signal), and a
// shell that died itself: pkgutil gave no answer.
bool toolGaveNoAnswer (int waitStatus)
{
    if (waitStatus == -1)
        return false; // the status is lost (e.g. SIGCHLD ignored); go by the output

    if (WIFSIGNALED (waitStatus))
        return true;

    return WIFEXITED (waitStatus) && WEXITSTATUS (waitStatus) >= 126;
}
} // namespace

juce::String composeReceiptQuery (const juce::String& packageId, const juce::String& pkgutil)
{
    return pkgutil + " --pkgs=" + singleQuotedForShell (anchoredPattern (packageId));
}

bool isPackageInstalled (juce::String packageId)
{
    const auto command = composeReceiptQuery (packageId);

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

    // The answer rests on the output; the exit status only tells whether
    // pkgutil answered at all. Without an answer the receipt may still be
    // there, and it must neither be passed over at collection nor called
    // forgotten at verification.
    if (toolGaveNoAnswer (pclose (pipe)))
        return true;

    auto result = juce::String::fromUTF8 (output.data(), (int) output.size());

    while (result.endsWithChar ('\n'))
        result = result.dropLastCharacters (1);

    return result == packageId;
}
