#include "RunThread.h"
#include <exception>

RunThread::RunThread (Listener& runListener, bool includeUserPresets, UninstallRun::ScriptRunner scriptRunner)
    : juce::Thread ("Uninstall run")
    , listener (&runListener)
    , uninstallRun (includeUserPresets)
    , runScript (std::move (scriptRunner))
{
}

RunThread::~RunThread()
{
    waitForThreadToExit (-1);
}

template <typename Step>
void RunThread::post (Step step)
{
    juce::MessageManager::callAsync ([target = listener, step]
                                     {
        if (auto* l = target.get())
            step (*l); });
}

void RunThread::run()
{
    const UninstallRun::ScriptRunner announcedScript = [this] (const juce::String& script)
    {
        post ([found = uninstallRun.getResult()] (Listener& l)
              { l.runCommandStarting (found); });
        return runScript (script);
    };

    const UninstallRun::TextSink showText = [this] (const juce::String& text)
    {
        post ([text] (Listener& l)
              { l.runWrote (text); });
    };

    const UninstallRun::LogStart startLog = [this]
    {
        post ([] (Listener& l)
              { l.runLogStarted(); });
    };

    // A script the composer refuses (or no memory left) throws; the run
    // stops where it was and the listener hears why.
    try
    {
        uninstallRun.perform (announcedScript, showText, startLog);
        endedAt = juce::Time::getHighResolutionTicks();

        if (uninstallRun.wasCancelled())
            post ([] (Listener& l)
                  { l.runCancelled(); });
        else
            post ([result = uninstallRun.getResult()] (Listener& l)
                  { l.runFinished (result); });
    }
    catch (const std::exception& error)
    {
        post ([message = juce::String (error.what())] (Listener& l)
              { l.runFailed (message); });
    }
}
