#pragma once

// Shared by the stand-ins: when STANDIN_LOG names a file, each call appends
// one line to it: the tool's name and each argument, separated by TABs, with
// backslash, TAB, LF and CR inside an argument written as \\, \t, \n, \r.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

inline void standinLog (const char* tool, int argc, char** argv)
{
    const char* logPath = std::getenv ("STANDIN_LOG");

    if (logPath == nullptr || *logPath == '\0')
        return;

    std::string line (tool);

    for (int i = 1; i < argc; ++i)
    {
        line += '\t';

        for (const char* c = argv[i]; *c != '\0'; ++c)
        {
            switch (*c)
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
                    line += *c;
                    break;
            }
        }
    }

    line += '\n';

    // One write on an O_APPEND descriptor, so lines of nested calls never interleave.
    const int fd = open (logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    if (fd < 0 || write (fd, line.data(), line.size()) != (ssize_t) line.size())
        std::fprintf (stderr, "%s: cannot write to STANDIN_LOG %s: %s\n", tool, logPath, std::strerror (errno));

    if (fd >= 0)
        close (fd);
}
