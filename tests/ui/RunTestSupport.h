#pragma once

#include "../payloads/PayloadTestSupport.h"
#include "MessageLoop.h"
#include "ui/UninstallerDialog.h"
#include "uninstall/UninstallRun.h"
#include <optional>
#include <thread>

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

// Every entry below /Library, /opt and /home, symbolic links listed and not
// followed: one line per entry, "path<TAB>type and size", sorted.
juce::StringArray listTree();

// The lines of a listing that lie at or below one of the given paths.
juce::StringArray entriesUnder (const juce::StringArray& listing, const juce::StringArray& paths);

// The listing with the given lines taken out.
juce::StringArray without (juce::StringArray listing, const juce::StringArray& lines);

// Empty when both listings are the same; otherwise "- line" for each line
// that only the expected one has, "+ line" for each that only the actual has.
std::string differences (const juce::StringArray& expected, const juce::StringArray& actual);

// What a path names once its parent folders' links are resolved: the entry
// that rm -rf on the path would remove (a final link stays a link).
juce::String physicalPath (const juce::String& path);

// Entries beside every target that no run may touch: siblings of each bundle
// and folder (some with names close to the product's), files in the parent
// folders, /Library/Audio/Plug-Ins itself, the rest of Documents, a copy in
// the user's own Library. Every file holds its own path, so sizes differ.
void plantCanaries (PayloadTestSupport::SandboxFiles& sandbox);

// Receipts no run may forget: identifiers close to the product's.
void addCanaryReceipts (PayloadTestSupport::ReceiptDatabase& receipts);

// Creates a file when asked to, or by itself after a minute, so that a test
// that holds the stand-in's prompt open with STANDIN_PROMPT=wait:PATH fails
// instead of hanging when the run blocks the thread that would release it.
class PromptRelease
{
public:
    PromptRelease();
    ~PromptRelease();

    juce::String policy() const { return "wait:" + file.getFullPathName(); }
    void release();

private:
    PayloadTestSupport::TempFolder folder;
    juce::File file;
    juce::WaitableEvent released { true };
    std::thread valve;
    JUCE_DECLARE_NON_COPYABLE (PromptRelease)
};

// Makes a folder read-only by binding it onto itself, until it goes.
class ReadOnlyBind
{
public:
    explicit ReadOnlyBind (const juce::String& folder);
    ~ReadOnlyBind();

private:
    std::string path;
    bool mounted = false;
    JUCE_DECLARE_NON_COPYABLE (ReadOnlyBind)
};

class RunTest : public PayloadTestSupport::StandinTest
{
protected:
    void SetUp() override;

    // Makes the chosen parts (a folder with a file in it at each path) and
    // receipts.
    void install (int partMask, int receiptMask);

    // Runs the model as the window does, without one: the user presets take
    // part only for choice 2 ("Delete them"), and the script goes through
    // osascript with administrator privileges.
    UninstallRun& runModel (int presetChoice);

    // Ends a run that a failed test left going, while the environment it
    // runs in is still in place.
    void TearDown() override;

    // Builds a dialog at its window size, picks the preset choice and
    // presses the button as the user would; the run then goes on its own
    // thread. press and pressAgain run the message loop until it has ended.
    UninstallerDialog& start (int presetChoice);
    UninstallerDialog& press (int presetChoice);
    void pressAgain();

    // Runs the message loop until the dialog's run has ended; fails the test
    // if that takes longer than a minute.
    void waitForRun();

    // The calls a stand-in logged, one entry per call: its arguments joined by TABs.
    juce::StringArray calls (const juce::String& tool) const;

    bool exists (int part) const;
    bool receiptKnown (int part) const;

    PayloadTestSupport::TempFolder logFolder;
    PayloadTestSupport::SandboxFiles sandbox;
    std::optional<UninstallerDialog> dialog;
    juce::OwnedArray<Payload> payloads;
    std::optional<UninstallRun> run;

private:
    PayloadTestSupport::ScopedEnv promptEnv { "STANDIN_PROMPT", "accept" };
    // JUCE asks gsettings for the display scale and the theme (in a process
    // that may finish after JUCE stops waiting for it), and gsettings' usual
    // backend leaves ~/.cache/dconf in HOME. Listings of HOME must show only
    // what the run did.
    PayloadTestSupport::ScopedEnv gsettingsEnv { "GSETTINGS_BACKEND", "memory" };
    PayloadTestSupport::ScopedEnv logEnv { "STANDIN_LOG", logFolder.file.getChildFile ("calls.log").getFullPathName().toRawUTF8() };
};
} // namespace RunTestSupport
