#include "RemovalCommand.h"
#include <cstdlib>

namespace
{
[[maybe_unused]] bool isPlainPackageId (const juce::String& id)
{
    return id.isNotEmpty() && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
}
} // namespace

// Between double quotes sh treats only \ " $ and ` specially; a
// non-interactive shell does no history expansion, so ! is plain. Line breaks,
// tabs and non-ASCII text pass all three layers as they are.
juce::String quotePathForScript (const juce::String& path)
{
    juce::String forShell;

    for (auto c : path)
    {
        if (c == '\\' || c == '"' || c == '$' || c == '`')
            forShell << '\\';

        forShell += c;
    }

    juce::String forAppleScript;

    for (auto c : forShell)
    {
        if (c == '\\' || c == '"')
            forAppleScript << '\\';

        forAppleScript += c;
    }

    return forAppleScript;
}

juce::String composeScriptBody (const juce::StringArray& paths, const juce::StringArray& packageIds)
{
    const juce::String removalPrefix ("sudo rm -rf ");
    const juce::String forgetPrefix ("sudo pkgutil --forget ");

    juce::String body;

    for (auto& path : paths)
    {
        // A relative path could start with "-" and reach rm as an option.
        jassert (path.startsWithChar ('/'));
        body << removalPrefix << "\\\"" << quotePathForScript (path) << "\\\"; ";
    }

    for (auto& id : packageIds)
    {
        jassert (isPlainPackageId (id));
        body << forgetPrefix << id << "; ";
    }

    return body;
}

juce::String composeCommand (const juce::String& scriptBody)
{
    return "osascript -e 'do shell script \""
           + scriptBody.replace ("'", "'\\''")
           + "\" with administrator privileges'";
}

void runPrivilegedCommand (const juce::String& command)
{
    [[maybe_unused]] const int status = std::system (command.toRawUTF8());
}
