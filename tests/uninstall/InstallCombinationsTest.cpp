#include "support/RunTest.h"

using namespace testsupport;

namespace
{
struct Combination
{
    bool receiptSweep;
    int paths, receipts, presetChoice;
};

// Every subset of the six paths with all five receipts, and every subset of
// the five receipts with no path, each at both preset choices.
std::vector<Combination> allCombinations()
{
    std::vector<Combination> result;

    for (int choice : { 1, 2 })
    {
        for (int paths = 0; paths <= allParts; ++paths)
            result.push_back ({ false, paths, allReceipts, choice });

        for (int receipts = 0; receipts <= allParts; ++receipts)
            if ((receipts & ~allReceipts) == 0)
                result.push_back ({ true, 0, receipts, choice });
    }

    return result;
}

std::string maskName (int mask)
{
    std::string name;
    for (int part = 0; part < numParts; ++part)
        if ((mask & bit (part)) != 0)
            name += juce::String (parts[part].name).removeCharacters (" ").toStdString();
    return name.empty() ? std::string ("None") : name;
}

void PrintTo (const Combination& c, std::ostream* out)
{
    *out << "paths " << maskName (c.paths) << ", receipts " << maskName (c.receipts) << ", preset choice " << c.presetChoice;
}

std::string nameOf (const testing::TestParamInfo<Combination>& info)
{
    const auto& c = info.param;
    return (c.receiptSweep ? "NoPathsReceipts" + maskName (c.receipts)
                           : "Paths" + maskName (c.paths) + "AllReceipts")
           + (c.presetChoice == 2 ? "_DeletePresets" : "_KeepPresets");
}

class InstallCombinations : public RunTest, public testing::WithParamInterface<Combination>
{
};
} // namespace

TEST_P (InstallCombinations, ExactlyTheCollectedTargetsGoAndAreReported)
{
    const auto& c = GetParam();

    plantCanaries (sandbox);
    addCanaryReceipts (receipts);
    install (c.paths, c.receipts);

    const int numPayloads = c.presetChoice == 2 ? 6 : 5;
    const int collectedPaths = c.paths & (c.presetChoice == 2 ? allParts : allParts & ~bit (presets));

    juce::StringArray collectedTargets, gone, expectedSudo, expectedForgets;
    juce::String expectedLog;

    for (int part = 0; part < numPayloads; ++part)
    {
        const bool pathCollected = (collectedPaths & bit (part)) != 0;
        const bool receiptCollected = (c.receipts & bit (part)) != 0;

        expectedLog << expectedReport (part, pathCollected, false, receiptCollected, false);

        // The presets go with the user's own rights, outside the privileged command.
        if (pathCollected)
            collectedTargets.add (pathOf (part));

        if (pathCollected && part != presets)
            expectedSudo.add ("rm\t-rf\t" + pathOf (part));

        if (receiptCollected)
        {
            gone.add (parts[part].packageId);
            expectedForgets.add (juce::String ("pkgutil\t--forget\t") + parts[part].packageId);
        }
    }

    const bool nothingCollected = collectedTargets.isEmpty() && gone.isEmpty();
    expectedLog = nothingCollected ? nothingFound : expectedLog + expectedSummary (true);

    const auto before = listTree();
    const auto receiptsBefore = receipts.ids();
    ASSERT_EQ (entriesUnder (before, collectedTargets).size() > 0, ! collectedTargets.isEmpty());

    auto& r = runModel (c.presetChoice);
    const auto after = listTree();

    // Nothing appears, nothing changes, and what went is exactly the collected targets.
    EXPECT_EQ (differences (without (before, entriesUnder (before, collectedTargets)), after), "");

    EXPECT_EQ (receipts.ids().joinIntoString ("\n"), without (receiptsBefore, gone).joinIntoString ("\n"));

    EXPECT_EQ (r.getPayloads().size(), numPayloads);
    EXPECT_EQ (r.getLog(), expectedLog);
    EXPECT_EQ (calls ("osascript").size(), expectedSudo.isEmpty() && gone.isEmpty() ? 0 : 1);
    expectedSudo.addArray (expectedForgets);
    EXPECT_EQ (calls ("sudo").joinIntoString ("\n"), expectedSudo.joinIntoString ("\n"));
    EXPECT_TRUE (r.allRemoved());
}

INSTANTIATE_TEST_SUITE_P (Sweep, InstallCombinations, testing::ValuesIn (allCombinations()), nameOf);
