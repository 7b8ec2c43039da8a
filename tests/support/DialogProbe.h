#pragma once

#include "ui/UninstallerDialog.h"

// The dialog's seams for the tests and the benchmarks: how it runs the
// script, how it announces the run's end, its run, and its finished stage
// without a run.
class UninstallerDialogProbe
{
public:
    static UninstallRun::ScriptRunner& runScript (UninstallerDialog& dialog) { return dialog.runScript; }

    static std::function<void (const juce::String&)>& announce (UninstallerDialog& dialog) { return dialog.announce; }

    static bool isReportPrepared (const UninstallerDialog& dialog) { return dialog.isReportPrepared(); }

    // The last run, if any.
    static const RunThread* runThread (const UninstallerDialog& dialog) { return dialog.runThread.get(); }

    // The finished stage as a run's end brings it, with "close" shown for
    // longer than the double-click time already.
    static void finish (UninstallerDialog& dialog)
    {
        dialog.setStage (UninstallerDialog::Stage::finished);
        dialog.closeGuard.closeAppeared (juce::Time::getMillisecondCounter() - (juce::uint32) juce::MouseEvent::getDoubleClickTimeout() - 1);
    }
};
