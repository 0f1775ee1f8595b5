/*
 * Passes the command line to pstoMarvek_main and returns its result.
 */
#include "pstoMarvek.h"

int main(int argc, char *argv[])
{
    return pstoMarvek_main(argc, argv);
}
