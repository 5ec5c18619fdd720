/*
 * Hands the command line to runCommand and returns its result as exit status.
 */
#include "app/command/Command.h"

int main (int argc, char** argv)
{
    return tonvelapp::runCommand (argc, argv);
}
