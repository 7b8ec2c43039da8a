#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// One removable group of the product: the paths and installer receipts that
// belong to one plug-in format, to the shared files or to the user presets.
//
// A payload is filled once (collectFiles, then collectPackages), the removal
// command is built from its lists, and afterwards verifyRemoval checks afresh
// what is left and writes the report.
class Payload
{
public:
    Payload() = default;
    virtual ~Payload() = default;

    virtual juce::String getName() = 0;
    virtual void collectFiles() = 0;
    virtual void collectPackages() = 0;

    // Records the path only when something exists there.
    void addPathIfPresent (juce::String path);

    // Records the identifier when the receipt query found its receipt or
    // could not rule it out; the latter also in packagesNotChecked.
    void addPackageIfInstalled (const juce::String& packageId);

    // Appends this payload's report and returns true when nothing that was
    // collected is left on the machine. What is left is also recorded in
    // filesLeft and packagesLeft.
    bool verifyRemoval();

    juce::String report;
    juce::Array<juce::String> files;
    juce::StringArray packages;

    // Places of the payload that could not be checked, as they are shown in
    // the report (e.g. a folder whose path cannot be named exactly). They are
    // never put into the removal command and are always reported as left.
    juce::StringArray notChecked;

    // What verifyRemoval found still there, in the order of files and packages.
    juce::StringArray filesLeft;
    juce::StringArray packagesLeft;

    // A receipt whose query settled nothing, and why.
    struct UncheckedReceipt
    {
        juce::String id;
        juce::String reason;
    };

    // Of packages, those collected only because their query could not rule
    // them out; of packagesLeft, those whose query after the removal could
    // not. The window's report does not tell them apart; the tool does.
    std::vector<UncheckedReceipt> packagesNotChecked;
    std::vector<UncheckedReceipt> packagesLeftNotChecked;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Payload)
};
