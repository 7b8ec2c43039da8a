// Stand-in for sudo: "sudo [-n] CMD ARGS..." runs CMD only for a caller that
// counts as root or may become root without a password, and refuses
// everyone else, since nothing here may really raise anything:
//
// - inside a script that osascript ran with administrator privileges
//   (STANDIN_PRIVILEGED=1), as root calls sudo in the removal script;
// - for a caller whose sudo needs no password (STANDIN_SUDO=nopasswd), as a
//   CI runner's user; CMD then runs with STANDIN_PRIVILEGED=1.
//
// -n (never ask for a password) is the only option. The stand-in never asks:
// a caller who would need a password is refused, with -n in sudo's words.

#include "StandinLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
bool isSet (const char* name, const char* value)
{
    const char* actual = std::getenv (name);
    return actual != nullptr && std::strcmp (actual, value) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    standinLog ("sudo", argc, argv);

    const bool nonInteractive = argc > 1 && std::strcmp (argv[1], "-n") == 0;
    char** command = argv + (nonInteractive ? 2 : 1);

    if (*command == nullptr)
    {
        std::fprintf (stderr, "usage: sudo [-n] COMMAND [ARGUMENT...] (this stand-in takes no other option)\n");
        return 1;
    }

    if (command[0][0] == '-')
    {
        std::fprintf (stderr, "sudo: options are not supported by this stand-in: %s\n", command[0]);
        return 1;
    }

    const char* sudoPolicy = std::getenv ("STANDIN_SUDO");

    if (sudoPolicy != nullptr && std::strcmp (sudoPolicy, "nopasswd") != 0)
    {
        std::fprintf (stderr, "sudo: STANDIN_SUDO must be \"nopasswd\" or unset, but it is \"%s\"; refusing to run %s\n", sudoPolicy, command[0]);
        return 1;
    }

    if (! isSet ("STANDIN_PRIVILEGED", "1"))
    {
        if (sudoPolicy == nullptr)
        {
            if (nonInteractive)
                std::fprintf (stderr, "sudo: a password is required\n");
            else
                std::fprintf (stderr, "sudo: not running with administrator privileges (STANDIN_PRIVILEGED is not 1); refusing to run %s\n", command[0]);

            return 1;
        }

        setenv ("STANDIN_PRIVILEGED", "1", 1);
    }

    execvp (command[0], command);
    std::fprintf (stderr, "sudo: %s: %s\n", command[0], errno == ENOENT ? "command not found" : std::strerror (errno));
    return 1;
}
