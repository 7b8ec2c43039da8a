#pragma once

#include "payloads/SystemTools.h"
#include <chrono>
#include <juce_core/juce_core.h>

// The shell command that asks pkgutil for exactly this identifier's receipt:
// PKGUTIL --pkgs='^ID$', the identifier escaped, since pkgutil searches with
// an extended regular expression.
juce::String composeReceiptQuery (const juce::String& packageId, const juce::String& pkgutil = Tools::pkgutil);

// How long a receipt query may take before it is ended and counts as no answer.
inline constexpr std::chrono::milliseconds receiptQueryTimeLimit { 30000 };

// True unless pkgutil ran and said "no match": exit status 1 with nothing on
// standard output. So true when a line of its output is the identifier (a
// CR LF line end is tolerated), and also for every answer that rules nothing
// out: other output, another status, a pkgutil that could not run or was
// killed, output past a sane size, or no answer within the time limit. A
// receipt that may still be there is then collected, its forget is tried,
// and it is reported as left if it stays, never as forgotten.
//
// Throws std::runtime_error ("popen() failed!") when the query cannot be
// started at all.
bool isPackageInstalled (juce::String packageId);
bool isPackageInstalled (const juce::String& packageId, std::chrono::milliseconds timeLimit);
