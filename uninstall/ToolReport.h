#pragma once

#include "uninstall/RunResult.h"

// The command-line tool's writers: each turns the run's one result into
// what the tool prints, with LF line ends. The text of a run is the window's
// log, except that a receipt that could not be checked says so and why.
namespace ToolReport
{
// What a check found: one line per path, receipt, or place or receipt that
// could not be checked ("NAME: WHAT (not checked: REASON)"); the one
// sentence when nothing was found.
juce::String checkText (const RunResult& result);

// {"installed", "parts": [{"name", "paths", "receipts", "unknown"}]}
juce::String checkJson (const RunResult& result);

// Each part's report and the summary, or the one sentence.
juce::String runText (const RunResult& result);

// {"parts": [{"name", "found": {"paths", "receipts"}, "left": {"paths",
// "receipts"}, "unknown", "removed", "report"}], "nothingFound",
// "allRemoved", "summary"}. Each "unknown" entry is {"receipt": ID} or
// {"path": PLACE}, with "reason".
juce::String runJson (const RunResult& result);

// The commands a run would hand to /bin/sh, one a line, in order.
juce::String dryRunText (const juce::StringArray& commands);

// {"commands": [...]}
juce::String dryRunJson (const juce::StringArray& commands);
} // namespace ToolReport
