#pragma once
// The `qxhost` program: `render SONG OUT.wav [options]`, `run SCRIPT`, `info`, `view`, and for a
// person at a desktop `play SONG` and `edit [SONG]`. Every failure
// prints one line saying why and gives its exit code.
#include <iosfwd>
#include <string>
#include <vector>

namespace QxHost {

enum ExitCode
{
    kDone = 0,
    kUsage = 1,
    kNoComponent = 2,
    kBadSong = 3,
    kNoOutput = 4,
    // Ended by Ctrl-C (SIGINT), as shells count it.
    kInterrupted = 130,
};

int runProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// Set by the program's entry: a render that ends the process leaves the component's teardown
// (its threads, voice pools and mappings) to the system once the file and the summary are out.
extern bool renderEndsProcess;

// Runs a script's lines; the folder of the script is not used to resolve paths (they are taken
// as given, after ${NAME} is replaced by the environment variable NAME).
int runScript(std::istream& script, std::ostream& out, std::ostream& err);

} // namespace QxHost
