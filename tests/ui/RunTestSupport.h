#pragma once

#include "../payloads/PayloadTestSupport.h"
#include "ui/UninstallerDialog.h"
#include <optional>

// What the uninstall run tests share: the product's six parts, an
// installation of any of them in the sandbox, and the stand-ins on PATH with
// a prompt that accepts and a log of every call.
namespace RunTestSupport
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
const juce::String nothingFound = "Could not find any components to uninstall, so I guess everything is in order.";

// The multi-line editor keeps each CR LF it is given as one line break (LF).
inline juce::String asShownInLog (const juce::String& written) { return written.replace ("\r\n", "\n"); }

class RunTest : public PayloadTestSupport::StandinTest
{
protected:
    void SetUp() override;

    // Makes the chosen parts (a folder with a file in it at each path) and
    // receipts.
    void install (int partMask, int receiptMask);

    // Builds a dialog at its window size, picks the preset choice and
    // presses the button as the user would.
    UninstallerDialog& press (int presetChoice);
    void pressAgain();

    // The calls a stand-in logged, one entry per call: its arguments joined by TABs.
    juce::StringArray calls (const juce::String& tool) const;

    bool exists (int part) const;
    bool receiptKnown (int part) const;

    PayloadTestSupport::TempFolder logFolder;
    PayloadTestSupport::SandboxFiles sandbox;
    std::optional<UninstallerDialog> dialog;

private:
    PayloadTestSupport::ScopedEnv promptEnv { "STANDIN_PROMPT", "accept" };
    PayloadTestSupport::ScopedEnv logEnv { "STANDIN_LOG", logFolder.file.getChildFile ("calls.log").getFullPathName().toRawUTF8() };
};
} // namespace RunTestSupport
