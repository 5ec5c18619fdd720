#pragma once

namespace tonvelapp
{

// The whole tonvel-render command: parses the arguments, runs and returns the exit
// code. Errors are reported on stderr, never thrown.
int runCommand (int argc, char** argv);

} // namespace tonvelapp
