#pragma once

#include "payloads/Payload.h"
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace PayloadTestSupport
{
// Sets (or, given nullptr, unsets) an environment variable and puts the
// old value back when it goes.
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name, oldValue;
    bool hadValue = false;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnv)
};

// A fresh folder under /tmp, removed with everything in it.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    juce::File file;
    juce::String path() const { return file.getFullPathName(); }

private:
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

// Entries made in the product's system locations (/Library, /opt, the
// home folder). Refuses to work outside the test sandbox; removes, when
// it goes, every folder or file that it was first to create.
class SandboxFiles
{
public:
    SandboxFiles() = default;
    ~SandboxFiles();

    void folder (const juce::String& path);
    void file (const juce::String& path);
    void link (const juce::String& path, const juce::String& target);

private:
    juce::File prepare (const juce::String& path);
    juce::Array<juce::File> created;
    JUCE_DECLARE_NON_COPYABLE (SandboxFiles)
};

// The stand-ins' folder (built with the tests) and a receipt database of
// the test's own.
juce::String standinsDir();

class ReceiptDatabase
{
public:
    void add (const juce::String& packageId);
    void remove (const juce::String& packageId);
    juce::StringArray ids() const;
    juce::String path() const { return folder.path(); }

private:
    TempFolder folder;
};

// The stand-ins first on PATH and the database known to pkgutil, for the
// test's lifetime; nothing privileged, nothing logged.
class StandinTest : public ::testing::Test
{
protected:
    void SetUp() override;

    ReceiptDatabase receipts;

private:
    ScopedEnv pathEnv { "PATH", (standinsDir() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8() };
    ScopedEnv databaseEnv { "STANDIN_RECEIPTS_DIR", receipts.path().toRawUTF8() };
    ScopedEnv privilegedEnv { "STANDIN_PRIVILEGED", nullptr };
    ScopedEnv logEnv { "STANDIN_LOG", nullptr };
};

// Runs body in a forked child (no exec) and returns what it returned, or
// a description of how the child ended otherwise.
std::string runInChild (const std::function<std::string()>& body);

// In a child: gives up root for the unprivileged user nobody (65534).
bool dropToNobody();

struct ProcessResult
{
    std::string out, err;
    int status = -1;
};

// Runs a program directly (no shell) with extra environment entries
// ("NAME=value"; "NAME" alone unsets it).
ProcessResult runProgram (const std::vector<std::string>& args, const std::vector<std::string>& env = {});

std::string readFile (const juce::File& file);

std::string joined (const std::vector<std::string>& items);
} // namespace PayloadTestSupport
