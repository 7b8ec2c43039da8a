#pragma once

#include "support/Support.h"
#include <map>
#include <string>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
// What Debian's python3-jsonschema says of the document against the tool's
// schema: empty when it validates.
inline std::string jsonSchemaErrors (const std::string& text)
{
    TempFolder folder;
    const auto document = folder.file.getChildFile ("output.json").getFullPathName().toStdString();
    writeFile (document, text);
    const auto result = runProgram ({ "/usr/bin/python3", UNINSTALLER_SOURCE_DIR "/tests/cli/validate-json.py", UNINSTALLER_SOURCE_DIR "/cli/narvo-uninstall.schema.json", document });
    return result.status == 0 ? std::string() : result.out + result.err + "(status " + std::to_string (result.status) + ")";
}

// The items of a JSON array, as texts.
inline juce::StringArray strings (const juce::var& array)
{
    juce::StringArray result;

    if (auto* items = array.getArray())
        for (auto& item : *items)
            result.add (item.toString());

    return result;
}

// This process's environment, name by name, for a child's to start from.
inline std::map<std::string, std::string> currentEnvironment()
{
    std::map<std::string, std::string> environment;

    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string entry (*variable);
        if (const auto equals = entry.find ('='); equals != std::string::npos)
            environment[entry.substr (0, equals)] = entry.substr (equals + 1);
    }

    return environment;
}
} // namespace testsupport
