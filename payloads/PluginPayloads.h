#pragma once

#include "payloads/Payload.h"

// One plug-in bundle in the machine-wide plug-in folders and the receipt of
// the installer package that put it there; one class per plug-in format.

class AaxNewPayload : public Payload
{
public:
    AaxNewPayload() = default;

    juce::String getName() override;
    void collectFiles() override;
    void collectPackages() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AaxNewPayload)
};

class AuNewPayload : public Payload
{
public:
    AuNewPayload() = default;

    juce::String getName() override;
    void collectFiles() override;
    void collectPackages() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuNewPayload)
};

class Vst2NewPayload : public Payload
{
public:
    Vst2NewPayload() = default;

    juce::String getName() override;
    void collectFiles() override;
    void collectPackages() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vst2NewPayload)
};

class Vst3Payload : public Payload
{
public:
    Vst3Payload() = default;

    juce::String getName() override;
    void collectFiles() override;
    void collectPackages() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vst3Payload)
};
