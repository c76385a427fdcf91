// Runs the console binary with scripted standard input and collects what it prints.
#pragma once

#include <string>

struct ConsoleRun {
    std::string out; // everything written to standard output
    int status = -1; // as from waitpid
    bool timed_out = false;
};

// Feeds script to the console through a pipe, reads its output through a pipe, and waits
// for it to end; a console still running after a few seconds is killed. With workdir
// the console runs in that directory (where it writes its printer file).
ConsoleRun RunConsole(const std::string& script, const std::string& workdir = {});

// Exited normally with code 0.
bool EndedCleanly(const ConsoleRun& run);
