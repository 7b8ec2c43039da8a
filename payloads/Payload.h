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

    // What verifyRemoval found still there, in the order of files and packages.
    juce::StringArray filesLeft;
    juce::StringArray packagesLeft;

    // A place or a receipt whose state could not be learnt, and why.
    struct NotChecked
    {
        juce::String what; // a place as the report shows it, or an identifier
        juce::String reason;

        // "WHAT (not checked: REASON)"
        juce::String shown() const { return what + " (not checked: " + reason + ")"; }
    };

    // Places of the payload that could not be checked (e.g. a folder whose
    // path cannot be named exactly). They are never put into the removal
    // command and are always reported as left.
    std::vector<NotChecked> notChecked;

    // Of packages, those collected only because their query could not rule
    // them out; of packagesLeft, those whose query after the removal could
    // not. The window's report does not tell them apart; the tool does.
    std::vector<NotChecked> packagesNotChecked;
    std::vector<NotChecked> packagesLeftNotChecked;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Payload)
};
