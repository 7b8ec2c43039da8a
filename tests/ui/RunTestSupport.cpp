#include "RunTestSupport.h"

namespace RunTestSupport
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

void RunTest::SetUp()
{
    StandinTest::SetUp();

    for (auto tool : { "osascript", "sudo" })
        ASSERT_TRUE (juce::File (PayloadTestSupport::standinsDir()).getChildFile (tool).existsAsFile())
            << "the " << tool << " stand-in is missing from " << PayloadTestSupport::standinsDir();
}

void RunTest::install (int partMask, int receiptMask)
{
    for (int part = 0; part < numParts; ++part)
    {
        if ((partMask & bit (part)) != 0)
        {
            sandbox.folder (pathOf (part));
            sandbox.file (pathOf (part) + "/Contents/payload.bin");
        }

        if ((receiptMask & bit (part)) != 0 && parts[part].packageId != nullptr)
            receipts.add (parts[part].packageId);
    }
}

UninstallerDialog& RunTest::press (int presetChoice)
{
    dialog.emplace();
    dialog->setSize (700, 600);
    dialog->presetsBox.setSelectedId (presetChoice, juce::dontSendNotification);
    dialog->buttonClicked (&dialog->uninstallButton);
    return *dialog;
}

void RunTest::pressAgain()
{
    dialog->buttonClicked (&dialog->uninstallButton);
}

juce::StringArray RunTest::calls (const juce::String& tool) const
{
    juce::StringArray result;
    juce::StringArray lines;
    lines.addLines (logFolder.file.getChildFile ("calls.log").loadFileAsString());

    for (auto& line : lines)
        if (line.upToFirstOccurrenceOf ("\t", false, false) == tool)
            result.add (line.fromFirstOccurrenceOf ("\t", false, false));

    return result;
}

bool RunTest::exists (int part) const
{
    return juce::File (pathOf (part)).exists();
}

bool RunTest::receiptKnown (int part) const
{
    return parts[part].packageId != nullptr && receipts.ids().contains (parts[part].packageId);
}
} // namespace RunTestSupport
