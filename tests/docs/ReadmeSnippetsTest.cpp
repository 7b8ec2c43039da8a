#include "support/Support.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// The first fenced block of the given language after the heading.
juce::String fencedBlockAfter (const juce::String& heading, const juce::String& language)
{
    const auto readme = juce::File (UNINSTALLER_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    const auto section = readme.fromFirstOccurrenceOf (heading, false, false);
    return section.fromFirstOccurrenceOf ("```" + language + "\n", false, false).upToFirstOccurrenceOf ("```", false, false);
}

// What /bin/sh -n says of the script: empty when it parses.
juce::String shellSyntaxErrors (const juce::String& script)
{
    juce::ChildProcess sh;
    if (! sh.start (juce::StringArray { "/bin/sh", "-n", "-c", script }, juce::ChildProcess::wantStdErr))
        return "cannot start /bin/sh";

    const auto errors = sh.readAllProcessOutput();
    return sh.getExitCode() == 0 ? juce::String() : errors + " (exit " + juce::String ((int) sh.getExitCode()) + ")";
}
} // namespace

TEST (ReadmeSnippets, MunkiPkginfoIsAWellFormedPropertyList)
{
    const auto fragment = fencedBlockAfter ("## Removing narvo from many Macs", "xml");
    ASSERT_TRUE (fragment.isNotEmpty()) << "no xml block in the section";

    juce::XmlDocument document (fragment);
    const auto plist = document.getDocumentElement();
    ASSERT_NE (plist, nullptr) << document.getLastParseError();
    EXPECT_TRUE (plist->hasTagName ("plist"));
    EXPECT_EQ (plist->getStringAttribute ("version"), "1.0");
    ASSERT_EQ (plist->getNumChildElements(), 1);

    const auto* dict = plist->getChildElement (0);
    ASSERT_TRUE (dict->hasTagName ("dict"));

    // A dict holds pairs: a key, then one value element.
    juce::StringPairArray values;
    const juce::StringArray valueTags { "string", "true", "false", "integer", "real", "date", "data", "array", "dict" };

    for (int i = 0; i < dict->getNumChildElements(); i += 2)
    {
        const auto* key = dict->getChildElement (i);
        const auto* value = dict->getChildElement (i + 1);
        ASSERT_TRUE (key->hasTagName ("key")) << key->getTagName();
        ASSERT_NE (value, nullptr) << "no value for " << key->getAllSubText();
        EXPECT_TRUE (valueTags.contains (value->getTagName())) << value->getTagName();
        EXPECT_FALSE (values.containsKey (key->getAllSubText())) << "a key given twice: " << key->getAllSubText();
        values.set (key->getAllSubText(), value->hasTagName ("string") ? value->getAllSubText() : value->getTagName());
    }

    // Munki uninstalls by installing narvo-uninstall.pkg, the package the
    // workflow builds; a script as well would be a second, conflicting way.
    EXPECT_EQ (values["uninstallable"], "true");
    EXPECT_EQ (values["uninstall_method"], "uninstall_package");
    EXPECT_TRUE (values["uninstaller_item_location"].endsWith ("/narvo-uninstall.pkg")) << values["uninstaller_item_location"];
    EXPECT_FALSE (values.containsKey ("uninstall_script"));
    EXPECT_FALSE (values.containsKey ("uninstallcheck_script"));
}

// The Jamf script, run with a stand-in for stat that names the given console
// user and one for the tool that prints its arguments: the presets of a real
// user are removed, and nobody's at the login window, for root or for setup's
// user.
TEST (ReadmeSnippets, JamfScriptPassesTheConsoleUsersPresets)
{
    const auto section = juce::File (UNINSTALLER_SOURCE_DIR).getChildFile ("README.md").loadFileAsString().fromFirstOccurrenceOf ("For a Jamf policy", false, false);
    const auto script = section.fromFirstOccurrenceOf ("```sh\n", false, false).upToFirstOccurrenceOf ("```", false, false);

    ASSERT_TRUE (script.startsWith ("#!/bin/sh\n")) << script;
    EXPECT_EQ (shellSyntaxErrors (script), "");
    EXPECT_TRUE (script.contains ("stat -f%Su /dev/console")) << script;

    // The script with the stand-in tool in place of the path it names.
    juce::StringArray lines;
    lines.addLines (script);
    int toolIndex = -1;

    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith ("tool="))
            toolIndex = i;

    ASSERT_GE (toolIndex, 0) << "no tool= line in the script";

    // Written with LF line ends; the framework's default is CR LF.
    const auto write = [] (const juce::File& file, const juce::String& text)
    { return file.replaceWithText (text, false, false, "\n"); };

    testsupport::TempFolder folder;
    const auto stat = folder.file.getChildFile ("stat");
    const auto tool = folder.file.getChildFile ("narvo-uninstall");
    ASSERT_TRUE (write (stat, "#!/bin/sh\n[ \"$1 $2\" = \"-f%Su /dev/console\" ] || exit 64\nprintf '%s\\n' \"$CONSOLE_USER\"\n"));
    ASSERT_TRUE (write (tool, "#!/bin/sh\nprintf '[%s]' \"$@\"\n"));
    ASSERT_TRUE (stat.setExecutePermission (true) && tool.setExecutePermission (true));

    lines.set (toolIndex, "tool='" + tool.getFullPathName() + "'");
    const auto copy = folder.file.getChildFile ("jamf.sh");
    ASSERT_TRUE (write (copy, lines.joinIntoString ("\n") + "\n"));

    const std::pair<const char*, const char*> cases[] = {
        { "alice", "[--presets-of][alice][--json]" },
        { "loginwindow", "[--json]" },
        { "root", "[--json]" },
        { "_mbsetupuser", "[--json]" },
        { "", "[--json]" },
    };

    for (const auto& [user, expected] : cases)
    {
        SCOPED_TRACE (user);
        const auto path = folder.path() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        const auto result = testsupport::runProgram ({ "/bin/sh", copy.getFullPathName().toStdString() },
                                                     { "PATH=" + path.toStdString(), std::string ("CONSOLE_USER=") + user });
        EXPECT_EQ (result.status, 0) << result.err;
        EXPECT_EQ (result.out, expected);
    }
}
