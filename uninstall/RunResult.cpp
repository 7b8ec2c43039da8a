#include "uninstall/RunResult.h"

namespace
{
juce::StringArray withoutUnchecked (const juce::StringArray& ids, const std::vector<Payload::NotChecked>& unchecked)
{
    auto result = ids;

    for (auto& item : unchecked)
        result.removeString (item.what);

    return result;
}

void addUnknown (RunResult::Part& part, const std::vector<Payload::NotChecked>& items, bool areReceipts)
{
    for (auto& item : items)
        part.unknown.push_back ({ areReceipts, item.what, item.reason });
}

} // namespace

RunResult::Part RunResult::partOf (Payload& payload, bool verified)
{
    RunResult::Part part;
    part.name = payload.getName();
    part.paths = juce::StringArray (payload.files.begin(), payload.files.size());
    part.receipts = withoutUnchecked (payload.packages, payload.packagesNotChecked);
    addUnknown (part, payload.notChecked, false);

    if (verified)
    {
        part.pathsLeft = payload.filesLeft;
        part.receiptsLeft = withoutUnchecked (payload.packagesLeft, payload.packagesLeftNotChecked);
        addUnknown (part, payload.packagesLeftNotChecked, true);
    }
    else
    {
        addUnknown (part, payload.packagesNotChecked, true);
    }

    part.removed = part.pathsLeft.isEmpty() && part.receiptsLeft.isEmpty() && part.unknown.empty();
    part.report = payload.report;
    return part;
}
