// tarnik: checks one HTML document against a rules file.
#include "tarnik/check/scan.h"

int main(int argc, char **argv)
{
    // The process ends with the run: its tables need not be freed first.
    TarnikKeepTables = true;
    return TarnikRun(argc, argv);
}
