#include "support/Support.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// The documents the snippets stand in.
juce::String document (const char* path) { return juce::File (UNINSTALLER_SOURCE_DIR).getChildFile (path).loadFileAsString(); }

juce::String fleetGuide() { return document ("docs/fleet.md"); }

// The first fenced block of the given language after the text.
juce::String fencedBlockAfter (const juce::String& text, const juce::String& after, const juce::String& language)
{
    const auto section = text.fromFirstOccurrenceOf (after, false, false);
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

// A property list's top dictionary, with each key's value: a string's text,
// an integer's digits, or the tag's name for anything else. Fails the test
// where the document is not a well-formed property list of one dictionary.
juce::StringPairArray plistValues (const juce::XmlElement& dict)
{
    juce::StringPairArray values;
    const juce::StringArray valueTags { "string", "true", "false", "integer", "real", "date", "data", "array", "dict" };

    // A dict holds pairs: a key, then one value element.
    for (int i = 0; i < dict.getNumChildElements(); i += 2)
    {
        const auto* key = dict.getChildElement (i);
        const auto* value = dict.getChildElement (i + 1);
        EXPECT_TRUE (key->hasTagName ("key")) << key->getTagName();
        if (value == nullptr)
        {
            ADD_FAILURE() << "no value for " << key->getAllSubText();
            break;
        }
        EXPECT_TRUE (valueTags.contains (value->getTagName())) << value->getTagName();
        EXPECT_FALSE (values.containsKey (key->getAllSubText())) << "a key given twice: " << key->getAllSubText();
        const bool isText = value->hasTagName ("string") || value->hasTagName ("integer");
        values.set (key->getAllSubText(), isText ? value->getAllSubText() : value->getTagName());
    }

    return values;
}

std::unique_ptr<juce::XmlElement> parsePlist (const juce::String& text)
{
    juce::XmlDocument document (text);
    auto plist = document.getDocumentElement();
    EXPECT_NE (plist, nullptr) << document.getLastParseError();
    if (plist == nullptr)
        return {};
    EXPECT_TRUE (plist->hasTagName ("plist"));
    EXPECT_EQ (plist->getStringAttribute ("version"), "1.0");
    EXPECT_EQ (plist->getNumChildElements(), 1);
    EXPECT_TRUE (plist->getChildElement (0) != nullptr && plist->getChildElement (0)->hasTagName ("dict"));
    return plist;
}

// The value that follows the key in the dict.
const juce::XmlElement* valueOf (const juce::XmlElement* dict, const juce::String& key)
{
    for (int i = 0; dict != nullptr && i + 1 < dict->getNumChildElements(); i += 2)
        if (dict->getChildElement (i)->getAllSubText() == key)
            return dict->getChildElement (i + 1);

    return nullptr;
}

// Written with LF line ends; the framework's default is CR LF.
bool writeScript (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\n") && file.setExecutePermission (true);
}

// A script of the fleet guide: the first sh block after the text, which
// starts with #!/bin/sh and parses.
juce::String shellScriptAfter (const juce::String& after)
{
    const auto script = fencedBlockAfter (fleetGuide(), after, "sh");
    EXPECT_TRUE (script.startsWith ("#!/bin/sh\n")) << script;
    EXPECT_EQ (shellSyntaxErrors (script), "");
    return script;
}

// Runs the script with /bin/sh, the folder of stand-ins first on PATH and
// the variables given.
testsupport::ProcessResult runWithStandins (const juce::File& script, const testsupport::TempFolder& standins, std::vector<std::string> variables)
{
    const auto path = standins.path() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    variables.push_back ("PATH=" + path.toStdString());
    return testsupport::runProgram ({ "/bin/sh", script.getFullPathName().toStdString() }, variables);
}

// The script with the line that sets tool= pointing at the given program.
juce::String withTool (const juce::String& script, const juce::File& tool)
{
    juce::StringArray lines;
    lines.addLines (script);
    int toolIndex = -1;

    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith ("tool="))
            toolIndex = i;

    EXPECT_GE (toolIndex, 0) << "no tool= line in the script";
    lines.set (toolIndex, "tool='" + tool.getFullPathName() + "'");
    return lines.joinIntoString ("\n") + "\n";
}
} // namespace

TEST (ReadmeSnippets, MunkiPkginfoIsAWellFormedPropertyList)
{
    const auto fragment = fencedBlockAfter (fleetGuide(), "## Munki", "xml");
    ASSERT_TRUE (fragment.isNotEmpty()) << "no xml block in the section";

    const auto plist = parsePlist (fragment);
    ASSERT_NE (plist, nullptr);
    const auto values = plistValues (*plist->getChildElement (0));

    // Munki uninstalls by installing narvo-uninstall.pkg, the package the
    // workflow builds; a script as well would be a second, conflicting way.
    EXPECT_EQ (values["uninstallable"], "true");
    EXPECT_EQ (values["uninstall_method"], "uninstall_package");
    EXPECT_TRUE (values["uninstaller_item_location"].endsWith ("/narvo-uninstall.pkg")) << values["uninstaller_item_location"];
    EXPECT_FALSE (values.containsKey ("uninstall_script"));
    EXPECT_FALSE (values.containsKey ("uninstallcheck_script"));

    // The munkiimport line that makes it is whole, and puts the package
    // where the pkginfo says.
    const auto line = fencedBlockAfter (fleetGuide(), "## Munki", "sh").replace ("\\\n", " ");
    EXPECT_TRUE (line.startsWith ("munkiimport ")) << line;
    EXPECT_FALSE (line.contains ("...") || line.contains (juce::CharPointer_UTF8 ("\xe2\x80\xa6"))) << line;
    EXPECT_EQ (shellSyntaxErrors (line), "");
    EXPECT_TRUE (line.contains ("--uninstallerpkg narvo-uninstall.pkg ")) << line;
    EXPECT_TRUE (line.trimEnd().endsWith (".pkg")) << "the plug-in's own package last: " << line;
    const auto subfolder = values["uninstaller_item_location"].upToLastOccurrenceOf ("/", false, false);
    EXPECT_TRUE (line.contains ("--subdirectory " + subfolder + " ")) << line;
}

// The sample PPPC payload: a well-formed property list whose one TCC payload
// gives the Jamf binary Full Disk Access.
TEST (ReadmeSnippets, PppcSampleIsAWellFormedPropertyList)
{
    const auto fragment = fencedBlockAfter (fleetGuide(), "## Privacy: PPPC", "xml");
    ASSERT_TRUE (fragment.isNotEmpty()) << "no xml block in the section";

    const auto plist = parsePlist (fragment);
    ASSERT_NE (plist, nullptr);
    const auto* top = plist->getChildElement (0);
    const auto values = plistValues (*top);
    EXPECT_EQ (values["PayloadType"], "Configuration");
    EXPECT_EQ (values["PayloadVersion"], "1");

    const auto* content = valueOf (top, "PayloadContent");
    ASSERT_TRUE (content != nullptr && content->hasTagName ("array") && content->getNumChildElements() == 1);
    const auto* tcc = content->getChildElement (0);
    const auto tccValues = plistValues (*tcc);
    EXPECT_EQ (tccValues["PayloadType"], "com.apple.TCC.configuration-profile-policy");
    EXPECT_NE (tccValues["PayloadUUID"], values["PayloadUUID"]) << "each payload has a UUID of its own";

    for (auto uuid : { values["PayloadUUID"], tccValues["PayloadUUID"] })
        EXPECT_TRUE (juce::Uuid (uuid).toDashedString().equalsIgnoreCase (uuid)) << uuid;

    const auto* allFiles = valueOf (valueOf (tcc, "Services"), "SystemPolicyAllFiles");
    ASSERT_TRUE (allFiles != nullptr && allFiles->getNumChildElements() == 1);
    const auto entry = plistValues (*allFiles->getChildElement (0));
    EXPECT_EQ (entry["Identifier"], "/usr/local/jamf/bin/jamf");
    EXPECT_EQ (entry["IdentifierType"], "path");
    EXPECT_EQ (entry["Authorization"], "Allow");
    EXPECT_TRUE (entry["CodeRequirement"].startsWith ("identifier \"com.jamf.management.jamf\"")) << entry["CodeRequirement"];
}

// The extension attribute, with a stand-in for the tool that prints the
// given JSON and one for plutil that answers for the key as plutil -extract
// KEY raw does: true, false, or an error.
TEST (ReadmeSnippets, JamfExtensionAttributeReportsTheCheck)
{
    const auto script = shellScriptAfter ("An extension attribute");
    EXPECT_TRUE (script.contains ("--check --json")) << script;

    testsupport::TempFolder folder;
    const auto tool = folder.file.getChildFile ("narvo-uninstall");
    ASSERT_TRUE (writeScript (folder.file.getChildFile ("plutil"),
                              "#!/bin/sh\n[ \"$*\" = \"-extract installed raw -o - -\" ] || exit 64\n"
                              "case \"$(cat)\" in *'\"installed\": true'*) echo true ;; *'\"installed\": false'*) echo false ;; *) exit 1 ;; esac\n"));
    ASSERT_TRUE (writeScript (tool, "#!/bin/sh\n[ \"$*\" = \"--check --json\" ] || exit 64\nprintf '%s' \"$CHECK_JSON\"\nexit \"$CHECK_STATUS\"\n"));
    const auto copy = folder.file.getChildFile ("ea.sh");
    ASSERT_TRUE (writeScript (copy, withTool (script, tool)));

    struct Case
    {
        const char* json;
        const char* status;
        const char* result;
    };

    const Case cases[] = {
        { R"({"schemaVersion": 1, "installed": true, "parts": []})", "0", "<result>installed</result>\n" },
        { R"({"schemaVersion": 1, "installed": false, "parts": []})", "1", "<result>absent</result>\n" },
        { R"({"schemaVersion": 1, "error": {"code": "usage"}})", "2", "<result>unknown</result>\n" },
        { "", "127", "<result>unknown</result>\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto result = runWithStandins (copy, folder, { std::string ("CHECK_JSON=") + c.json, std::string ("CHECK_STATUS=") + c.status });
        EXPECT_EQ (result.status, 0) << result.err;
        EXPECT_EQ (result.out, c.result);
    }
}

// The package's build, as the guide shows it: only options the script takes,
// each with its value.
TEST (ReadmeSnippets, MakeUninstallPkgExampleUsesTheScriptsOptions)
{
    const auto example = fencedBlockAfter (fleetGuide(), "`packaging/make-uninstall-pkg.sh` builds", "sh").replace ("\\\n", " ");
    EXPECT_EQ (shellSyntaxErrors (example), "");

    juce::StringArray words;
    words.addTokens (example, " ", "\"");
    words.removeEmptyStrings();
    ASSERT_EQ (words[0], "packaging/make-uninstall-pkg.sh") << example;

    const auto usage = document ("packaging/make-uninstall-pkg.sh").fromFirstOccurrenceOf ("echo \"usage: $0 ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    for (int i = 1; i < words.size(); i += 2)
        EXPECT_TRUE (usage.contains (words[i] + " ")) << words[i] << " is not in the script's usage: " << usage;
    for (auto required : { "--tool", "--version", "--output" })
        EXPECT_TRUE (words.contains (required)) << required;
}

// The Jamf script, run with a stand-in for stat that names the given console
// user and one for the tool that prints its arguments: the presets of a real
// user are removed, and nobody's at the login window, for root or for setup's
// user.
TEST (ReadmeSnippets, JamfScriptPassesTheConsoleUsersPresets)
{
    const auto script = shellScriptAfter ("For a Jamf policy");
    EXPECT_TRUE (script.contains ("stat -f%Su /dev/console")) << script;

    // The script with the stand-in tool in place of the path it names.
    testsupport::TempFolder folder;
    const auto tool = folder.file.getChildFile ("narvo-uninstall");
    ASSERT_TRUE (writeScript (folder.file.getChildFile ("stat"), "#!/bin/sh\n[ \"$1 $2\" = \"-f%Su /dev/console\" ] || exit 64\nprintf '%s\\n' \"$CONSOLE_USER\"\n"));
    ASSERT_TRUE (writeScript (tool, "#!/bin/sh\nprintf '[%s]' \"$@\"\n"));
    const auto copy = folder.file.getChildFile ("jamf.sh");
    ASSERT_TRUE (writeScript (copy, withTool (script, tool)));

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
        const auto result = runWithStandins (copy, folder, { std::string ("CONSOLE_USER=") + user });
        EXPECT_EQ (result.status, 0) << result.err;
        EXPECT_EQ (result.out, expected);
    }
}
