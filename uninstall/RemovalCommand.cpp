#include "uninstall/RemovalCommand.h"
#include "process/Process.h"
#include <stdexcept>

namespace
{
bool isPlainPackageId (const juce::String& id)
{
    return id.isNotEmpty() && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
}

juce::String withBackslashBefore (const juce::String& text, const char* specials)
{
    juce::String result;

    for (auto c : text)
    {
        if (juce::String (specials).containsChar (c))
            result << '\\';

        result += c;
    }

    return result;
}
} // namespace

// Between double quotes sh treats only \ " $ and ` specially; a
// non-interactive shell does no history expansion, so ! is plain. Line breaks,
// tabs and non-ASCII text pass all three layers as they are.
juce::String escapeForDoubleQuotes (const juce::String& path)
{
    return withBackslashBefore (path, "\\\"$`");
}

juce::StringArray composePrivilegedCommands (const juce::StringArray& paths, const juce::StringArray& packageIds)
{
    const juce::String removalPrefix ("sudo rm -rf ");
    const juce::String forgetPrefix ("sudo pkgutil --forget ");

    juce::StringArray commands;

    for (auto& path : paths)
    {
        // A relative path could start with "-" and reach rm as an option.
        if (! path.startsWithChar ('/'))
            throw std::invalid_argument (("a path to remove is not absolute: '" + path + "'").toStdString());

        commands.add (removalPrefix + '"' + escapeForDoubleQuotes (path) + '"');
    }

    for (auto& id : packageIds)
    {
        if (! isPlainPackageId (id))
            throw std::invalid_argument (("a receipt identifier holds more than letters, digits, dots and hyphens: '" + id + "'").toStdString());

        commands.add (forgetPrefix + id);
    }

    return commands;
}

juce::String composePrivilegedScript (const juce::StringArray& paths, const juce::StringArray& packageIds)
{
    juce::String script;

    for (auto& command : composePrivilegedCommands (paths, packageIds))
        script << command << "; ";

    return script;
}

juce::String toAppleScriptLiteral (const juce::String& text)
{
    return "\"" + withBackslashBefore (text, "\\\"") + "\"";
}

juce::String composeOsascriptCommand (const juce::String& appleScriptLiteral, const juce::String& osascript)
{
    return osascript + " -e 'do shell script "
           + appleScriptLiteral.replace ("'", "'\\''")
           + " with administrator privileges'";
}

juce::String composeCommand (const juce::String& privilegedScript, const juce::String& osascript)
{
    return composeOsascriptCommand (toAppleScriptLiteral (privilegedScript), osascript);
}

// Not system(): while its command runs, system() ignores SIGINT in the whole
// process, and SIGINT is how Linux asks the program to quit, a request that
// has to be kept until the command is over. The command gets the program's
// own signal dispositions, as system() would give it, but SIGPIPE and SIGCHLD
// at their defaults (see Process::run).
int runWithShell (const juce::String& command, bool outputToStandardError, const std::optional<std::vector<std::string>>& environment)
{
    Process::Spec spec;
    spec.arguments = { "/bin/sh", "-c", command.toStdString() };
    spec.environment = environment;

    if (outputToStandardError)
        spec.standardOutput = Process::Stream::toStandardError;

    const auto result = Process::run (spec);
    return result.ending == Process::Result::Ending::couldNotStart ? result.error : 0;
}

void runPrivilegedCommand (const juce::String& command)
{
    runWithShell (command);
}
