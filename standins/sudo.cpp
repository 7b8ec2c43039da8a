// Stand-in for sudo inside the privileged removal script: "sudo CMD ARGS..."
// runs CMD only in a script that osascript ran with administrator
// privileges (STANDIN_PRIVILEGED=1), and refuses everything else. sudo's own
// options are not supported.

#include "StandinLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    standinLog ("sudo", argc, argv);

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: sudo COMMAND [ARGUMENT...] (this stand-in takes no options)\n");
        return 1;
    }

    if (argv[1][0] == '-')
    {
        std::fprintf (stderr, "sudo: options are not supported by this stand-in: %s\n", argv[1]);
        return 1;
    }

    const char* privileged = std::getenv ("STANDIN_PRIVILEGED");

    if (privileged == nullptr || std::strcmp (privileged, "1") != 0)
    {
        std::fprintf (stderr, "sudo: not running with administrator privileges (STANDIN_PRIVILEGED is not 1); refusing to run %s\n", argv[1]);
        return 1;
    }

    execvp (argv[1], argv + 1);
    std::fprintf (stderr, "sudo: %s: %s\n", argv[1], errno == ENOENT ? "command not found" : std::strerror (errno));
    return 1;
}
