#include "cli/SystemLog.h"

#if JUCE_MAC
#include <os/log.h>
#else
#include <syslog.h>
#endif

namespace SystemLog
{
void write (const juce::String& line)
{
#if JUCE_MAC
    static const os_log_t runLog = os_log_create ("com.draskell.narvo.uninstall", "run");
    // public: the unified log hides a dynamic string's value otherwise.
    os_log_with_type (runLog, OS_LOG_TYPE_DEFAULT, "%{public}s", line.toRawUTF8());
#else
    // No LOG_CONS: where no log daemon listens, the line is dropped, not
    // written to the console.
    openlog ("narvo-uninstall", LOG_PID, LOG_USER);
    syslog (LOG_NOTICE, "%s", line.toRawUTF8());
    closelog();
#endif
}
} // namespace SystemLog
