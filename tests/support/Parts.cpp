#include "Parts.h"
#include <cstdlib>

namespace testsupport
{
const Part parts[numParts] = {
    { "AAX", "/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin", "com.draskell.narvo.aax" },
    { "AU", "/Library/Audio/Plug-Ins/Components/narvo.component", "com.draskell.narvo.au" },
    { "VST2", "/Library/Audio/Plug-Ins/VST/narvo.vst", "com.draskell.narvo.vst" },
    { "VST3", "/Library/Audio/Plug-Ins/VST3/narvo.vst3", "com.draskell.narvo.vst3" },
    { "Common files", "/opt/Application Support/draskell/narvo", "com.draskell.narvo.common" },
    { "User preset files", "~/Documents/draskell/narvo", nullptr },
};

juce::String pathOf (int part)
{
    const juce::String path (parts[part].path);

    if (path.startsWith ("~/"))
        return juce::String (std::getenv ("HOME")) + path.substring (1);

    return path;
}

juce::String expectedReport (int part, bool pathCollected, bool pathLeft, bool receiptCollected, bool receiptLeft)
{
    if (! pathCollected && ! receiptCollected)
        return {};

    const juce::String name (parts[part].name);
    juce::String report = name + "\r\n" + juce::String::repeatedString ("-", name.length()) + "\r\n\r\n";

    const bool pathFailed = pathCollected && pathLeft;
    const bool receiptFailed = receiptCollected && receiptLeft;

    if (pathFailed)
        report << "Unable to remove:\r\n    " << pathOf (part) << "\r\n\r\n";

    if (receiptFailed)
        report << "Unable to remove installation package\r\n";

    if (! pathFailed && ! receiptFailed)
        report << "Component uninstalled succesfully\r\n";

    return report + "\r\n\r\n";
}

juce::String expectedSummary (bool success)
{
    const auto rule = juce::String::repeatedString ("#", 43) + "\r\n\r\n";

    if (success)
        return rule + "Hoorraah! All components were uninstalled succesfully!\r\n\r\n\r\n";

    return rule + "There was errors in uninstallation!\r\nPlease check the log above for more information.\r\n\r\n\r\n";
}
} // namespace testsupport
