#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
const juce::String helper = "/Applications/Uninstaller.app/Contents/Helpers/narvo-uninstall";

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

    EXPECT_EQ (values["uninstallable"], "true");
    EXPECT_EQ (values["uninstall_method"], "uninstall_script");

    for (auto name : { "uninstall_script", "uninstallcheck_script" })
    {
        SCOPED_TRACE (name);
        const auto script = values[name];
        EXPECT_TRUE (script.startsWith ("#!/bin/sh\n"));
        EXPECT_TRUE (script.contains (helper));
        EXPECT_EQ (shellSyntaxErrors (script), "");
    }

    EXPECT_TRUE (values["uninstallcheck_script"].contains (helper + " --check"));
    EXPECT_FALSE (values["uninstall_script"].contains ("--check"));
}

TEST (ReadmeSnippets, JamfCommandRunsTheHelper)
{
    const auto section = juce::File (UNINSTALLER_SOURCE_DIR).getChildFile ("README.md").loadFileAsString().fromFirstOccurrenceOf ("For a Jamf policy", false, false);
    const auto command = section.fromFirstOccurrenceOf ("```sh\n", false, false).upToFirstOccurrenceOf ("```", false, false).trim();

    EXPECT_TRUE (command.startsWith (helper)) << command;
    EXPECT_EQ (shellSyntaxErrors (command), "");
}
