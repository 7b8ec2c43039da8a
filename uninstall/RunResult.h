#pragma once

#include "payloads/Payload.h"
#include <juce_core/juce_core.h>
#include <vector>

// What one run, or one check, found and left, part by part, as plain data:
// the one result that the tool's text and its JSON are written from (see
// ToolReport.h), and whose reports and summary make the window's log.
struct RunResult
{
    // A place or a receipt whose state could not be learnt, and why.
    struct Unknown
    {
        bool isReceipt = false;
        juce::String what; // an identifier, or a place as the report shows it
        juce::String reason;
    };

    struct Part
    {
        juce::String name;

        // Found when the run looked: receipts only when pkgutil showed them.
        juce::StringArray paths;
        juce::StringArray receipts;

        // Found again after the removal (empty before it).
        juce::StringArray pathsLeft;
        juce::StringArray receiptsLeft;

        // What could not be checked, at the last look: after the removal
        // for a run that removed, at collection otherwise. A receipt that
        // could not be ruled out when collected is still in the script.
        std::vector<Unknown> unknown;

        // Nothing found is left, and nothing is unknown.
        bool removed = true;

        // The window's report of the part, CR LF line ends; empty before
        // the removal was verified.
        juce::String report;
    };

    std::vector<Part> parts;

    // The removal ran and every part was verified afterwards.
    bool verified = false;

    // No part found a path or a receipt, or could not check one.
    bool nothingFound = true;

    bool allRemoved = true;

    // The window's closing text: the summary, or the one sentence when
    // nothing was found (CR LF line ends).
    juce::String summary;

    // One payload's part of the result, once it has collected and, when
    // verified, verified its removal.
    static Part partOf (Payload& payload, bool verified);
};
