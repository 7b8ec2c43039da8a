#include "payloads/PluginPayloads.h"
#include "payloads/ProductWords.h"

namespace
{
// The bundles are looked for only in the machine-wide /Library, never
// in the user's own Library folder.
juce::String bundlePath (const char* folder, const char* extension)
{
    return juce::String (folder) + "/" + ProductWords::product + extension;
}
} // namespace

juce::String AaxNewPayload::getName() { return "AAX"; }
void AaxNewPayload::collectFiles() { addPathIfPresent (bundlePath ("/Library/Application Support/Avid/Audio/Plug-Ins", ".aaxplugin")); }
void AaxNewPayload::collectPackages() { addPackageIfInstalled (ProductWords::packageIdentifier (".aax")); }

juce::String AuNewPayload::getName() { return "AU"; }
void AuNewPayload::collectFiles() { addPathIfPresent (bundlePath ("/Library/Audio/Plug-Ins/Components", ".component")); }
void AuNewPayload::collectPackages() { addPackageIfInstalled (ProductWords::packageIdentifier (".au")); }

juce::String Vst2NewPayload::getName() { return "VST2"; }
void Vst2NewPayload::collectFiles() { addPathIfPresent (bundlePath ("/Library/Audio/Plug-Ins/VST", ".vst")); }
void Vst2NewPayload::collectPackages() { addPackageIfInstalled (ProductWords::packageIdentifier (".vst")); }

juce::String Vst3Payload::getName() { return "VST3"; }
void Vst3Payload::collectFiles() { addPathIfPresent (bundlePath ("/Library/Audio/Plug-Ins/VST3", ".vst3")); }
void Vst3Payload::collectPackages() { addPackageIfInstalled (ProductWords::packageIdentifier (".vst3")); }
