#pragma once

#include "support/Support.h"
#include <string>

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
} // namespace testsupport
