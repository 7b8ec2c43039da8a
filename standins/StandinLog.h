#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Appends one line to the file named by STANDIN_LOG, if it is set: the tool's
// name, then each argument, separated by TABs. Backslash, TAB, LF and CR
// inside an argument are written as \\, \t, \n and \r, so that one line is
// always one invocation. The line goes out in one append, so that stand-ins
// running at the same time do not interleave their lines.
inline void standinLog (const char* tool, int argc, char** argv)
{
    const char* logPath = std::getenv ("STANDIN_LOG");

    if (logPath == nullptr || *logPath == '\0')
        return;

    std::string line (tool);

    for (int i = 1; i < argc; ++i)
    {
        line += '\t';

        for (const char* p = argv[i]; *p != '\0'; ++p)
        {
            switch (*p)
            {
                case '\\':
                    line += "\\\\";
                    break;
                case '\t':
                    line += "\\t";
                    break;
                case '\n':
                    line += "\\n";
                    break;
                case '\r':
                    line += "\\r";
                    break;
                default:
                    line += *p;
                    break;
            }
        }
    }

    line += '\n';

    const int fd = open (logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd < 0)
    {
        const std::string message = std::string (tool) + ": cannot append to STANDIN_LOG " + logPath + "\n";
        ssize_t ignored = write (STDERR_FILENO, message.data(), message.size());
        (void) ignored;
        return;
    }

    for (size_t written = 0; written < line.size();)
    {
        const ssize_t n = write (fd, line.data() + written, line.size() - written);

        if (n <= 0)
            break;

        written += (size_t) n;
    }

    close (fd);
}
