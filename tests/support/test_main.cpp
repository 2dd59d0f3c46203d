/*
 * Default entry: runs runTestProgram with nothing before the application.
 */
#include "support/test_entry.h"

int main(int argc, char **argv)
{
    return runTestProgram(argc, argv);
}
