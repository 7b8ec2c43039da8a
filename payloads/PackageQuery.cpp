#include "payloads/PackageQuery.h"
#include "process/Process.h"

namespace
{
// pkgutil --pkgs= takes an extended regular expression and searches with
// it, so com.draskell.narvo.vst would also find com.draskell.narvo.vst3.
// The identifier is therefore matched literally and whole.
juce::String anchoredPattern (const juce::String& packageId)
{
    juce::String pattern ("^");

    for (auto c : packageId)
    {
        if (juce::String (".[]()*+?{}|^$\\").containsChar (c))
            pattern << "\\";

        pattern << juce::String::charToString (c);
    }

    return pattern + "$";
}

// The identifier followed by line ends only (LF or CR LF, at least one):
// what pkgutil prints for the one receipt that matches. Compared as bytes,
// before any reading as text.
bool isOwnLine (const std::string& output, const std::string& id)
{
    if (output.size() <= id.size() || output.compare (0, id.size(), id) != 0)
        return false;

    for (size_t i = id.size(); i < output.size(); ++i)
    {
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n')
            ++i;
        else if (output[i] != '\n')
            return false;
    }

    return true;
}
} // namespace

std::vector<std::string> receiptQueryArguments (const juce::String& packageId, const juce::String& pkgutil)
{
    return { pkgutil.toStdString(), ("--pkgs=" + anchoredPattern (packageId)).toStdString() };
}

ReceiptAnswer queryReceipt (const juce::String& packageId, std::chrono::milliseconds timeLimit)
{
    using State = ReceiptAnswer::State;

    const auto program = Process::findProgram (Tools::pkgutil);

    if (! program.has_value())
        return { State::notChecked, "pkgutil was not found" };

    Process::Launch launch;
    launch.arguments = receiptQueryArguments (packageId, juce::String (*program));
    launch.ownProcessGroup = true; // a time limit ends whatever pkgutil started, too
    launch.standardOutput = Process::Stream::capture;
    launch.standardError = Process::Stream::capture;
    launch.timeLimit = timeLimit;

    const auto result = Process::run (launch);

    if (result.exitedWith (1) && result.output.empty())
        return { State::absent, {} };

    if (result.exitedWith (0))
    {
        if (isOwnLine (result.output, packageId.toStdString()))
            return { State::found, {} };

        return { State::notChecked, "pkgutil gave an answer that is not the identifier's own line" };
    }

    if (result.ending == Process::Result::Ending::exited && result.exitStatus == 1)
        return { State::notChecked, "pkgutil exited with status 1 but printed an answer" };

    return { State::notChecked, "pkgutil " + result.describe() };
}

bool isPackageInstalled (const juce::String& packageId, std::chrono::milliseconds timeLimit)
{
    return queryReceipt (packageId, timeLimit).state != ReceiptAnswer::State::absent;
}
