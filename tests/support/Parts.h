#pragma once

#include <juce_core/juce_core.h>

// The product's six parts as the tests and the benchmark see them on Linux:
// the shared folder is under /opt, JUCE's common application-data folder
// there. tests/support/installation.sh holds the same table for the scripts;
// a test keeps the two the same.
namespace testsupport
{
struct Part
{
    const char* name;
    const char* path;      // "~/" stands for the home folder
    const char* packageId; // nullptr: the part has no receipt
};

enum PartIndex
{
    aax,
    au,
    vst2,
    vst3,
    common,
    presets,
    numParts
};

extern const Part parts[numParts];

// The part's path, with "~/" taken from HOME itself.
juce::String pathOf (int part);

// Bit i of a mask stands for parts[i].
constexpr int bit (int part) { return 1 << part; }
constexpr int allParts = (1 << numParts) - 1;
constexpr int allReceipts = allParts & ~bit (presets);

// The report a part writes, as the product must word it.
juce::String expectedReport (int part, bool pathCollected, bool pathLeft, bool receiptCollected, bool receiptLeft);
juce::String expectedSummary (bool success);
inline const juce::String nothingFound = "Could not find any components to uninstall, so I guess everything is in order.";

// The multi-line editor keeps each CR LF it is given as one line break (LF).
inline juce::String asShownInLog (const juce::String& written) { return written.replace ("\r\n", "\n"); }
} // namespace testsupport
