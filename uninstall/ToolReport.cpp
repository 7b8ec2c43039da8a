#include "uninstall/ToolReport.h"

namespace
{
juce::String lf (const juce::String& text) { return text.replace ("\r\n", "\n"); }

juce::var toArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> array;

    for (auto& text : texts)
        array.add (text);

    return array;
}

juce::String shown (const RunResult::Unknown& unknown)
{
    return unknown.what + " (not checked: " + unknown.reason + ")";
}

juce::var toArray (const std::vector<RunResult::Unknown>& unknowns)
{
    juce::Array<juce::var> array;

    for (auto& unknown : unknowns)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty (unknown.isReceipt ? "receipt" : "path", unknown.what);
        entry->setProperty ("reason", unknown.reason);
        array.add (entry.release());
    }

    return array;
}

juce::var pathsAndReceipts (const juce::StringArray& paths, const juce::StringArray& receipts)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("paths", toArray (paths));
    object->setProperty ("receipts", toArray (receipts));
    return object.release();
}

juce::String json (const juce::var& value) { return juce::JSON::toString (value) + "\n"; }

// A verified part's report as the window writes it (see Payload::verifyRemoval),
// in LF, naming each receipt that could not be checked, and why.
juce::String partText (const RunResult::Part& part)
{
    // A part that collected nothing has no report in the window either.
    if (part.report.isEmpty())
        return {};

    juce::String text;
    text << part.name << "\n"
         << juce::String::repeatedString ("-", part.name.length()) << "\n\n";

    // Only the first place left is named, as in the window's report.
    juce::String firstLeft = part.pathsLeft.isEmpty() ? juce::String() : part.pathsLeft[0];

    for (auto& unknown : part.unknown)
        if (! unknown.isReceipt && (firstLeft.isEmpty() || unknown.what == firstLeft))
            firstLeft = shown (unknown);

    if (firstLeft.isNotEmpty())
        text << "Unable to remove:\n    " << firstLeft << "\n\n";

    for (int i = 0; i < part.receiptsLeft.size(); ++i)
        text << "Unable to remove installation package\n";

    for (auto& unknown : part.unknown)
        if (unknown.isReceipt)
            text << "Unable to remove installation package " << shown (unknown) << "\n";

    if (part.removed)
        text << "Component uninstalled succesfully\n";

    return text + "\n\n";
}
} // namespace

namespace ToolReport
{
juce::String checkText (const RunResult& result)
{
    if (result.nothingFound)
        return lf (result.summary) + "\n";

    juce::String text;

    for (auto& part : result.parts)
    {
        for (auto& path : part.paths)
            text << part.name << ": " << path << "\n";

        for (auto& id : part.receipts)
            text << part.name << ": installation package " << id << "\n";

        for (auto& unknown : part.unknown)
            text << part.name << ": " << (unknown.isReceipt ? "installation package " : "") << shown (unknown) << "\n";
    }

    return text;
}

juce::String checkJson (const RunResult& result)
{
    juce::Array<juce::var> parts;

    for (auto& part : result.parts)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", part.name);
        object->setProperty ("paths", toArray (part.paths));
        object->setProperty ("receipts", toArray (part.receipts));
        object->setProperty ("unknown", toArray (part.unknown));
        parts.add (object.release());
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("installed", ! result.nothingFound);
    object->setProperty ("parts", parts);
    return json (object.release());
}

juce::String runText (const RunResult& result)
{
    if (! result.verified)
        return lf (result.summary) + "\n";

    juce::String text;

    for (auto& part : result.parts)
        text << partText (part);

    return text + lf (result.summary);
}

juce::String runJson (const RunResult& result)
{
    juce::Array<juce::var> parts;

    for (auto& part : result.parts)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", part.name);
        object->setProperty ("found", pathsAndReceipts (part.paths, part.receipts));
        object->setProperty ("left", pathsAndReceipts (part.pathsLeft, part.receiptsLeft));
        object->setProperty ("unknown", toArray (part.unknown));
        object->setProperty ("removed", part.removed);
        object->setProperty ("report", result.verified ? partText (part) : juce::String());
        parts.add (object.release());
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("parts", parts);
    object->setProperty ("nothingFound", result.nothingFound);
    object->setProperty ("allRemoved", result.allRemoved);
    object->setProperty ("summary", lf (result.summary));
    return json (object.release());
}

juce::String dryRunText (const juce::StringArray& commands)
{
    juce::String text;

    for (auto& command : commands)
        text << command << "\n";

    return text;
}

juce::String dryRunJson (const juce::StringArray& commands)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("commands", toArray (commands));
    return json (object.release());
}
} // namespace ToolReport
