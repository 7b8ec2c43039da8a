#pragma once

class UninstallRun;

// What SIGINT, SIGTERM and SIGHUP do to a run of the tool. Before the run
// begins to remove, each cancels it: nothing is removed, and the tool says
// so and ends with 128 + the signal. Once it has begun, they are held: the
// run goes on to its end, the users' presets included, and the report is
// printed; the tool then ends with the run's own status. Left to their
// defaults they would end the tool halfway, with no report, and a terminal's
// Ctrl-C or hang-up would cut the script short too (which is why the script
// runs in a session of its own). A SIGHUP that the caller ignores (nohup)
// stays ignored.
namespace ToolSignals
{
// Installs the handlers; once, before the run collects.
void install();

// The run that a signal cancels from now on; one that came before cancels
// it at once. Nothing (nullptr): no run is cancelled any more.
void watch (UninstallRun* run);

// The first of the three signals that came, or 0.
int received();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* nameOf (int signal);
} // namespace ToolSignals
