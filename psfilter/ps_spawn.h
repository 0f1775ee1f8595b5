// Child programs of pstoMarvek: started from an argument vector, never
// through a shell, with standard input from /dev/null.
#pragma once

#include <string>

// Runs `args` (args[0] searched on PATH when it has no '/') with its standard
// output on `stdoutFd` (-1: this process's own) and waits for it.  False when
// it cannot be started (errno tells why); `status` gets the wait status.
bool RunProgram(const char *const args[], int stdoutFd, int *status);

// The same, collecting up to 64 KiB of the program's standard output.
bool RunCapture(const char *const args[], std::string &output, int *status = nullptr);

// True when a wait status says the program ended normally with exit code 0
// (or one of `alsoOk`, -1 for none).
bool ExitedWith0(int status, int alsoOk = -1);
