// tarnik: checks one HTML document against a rules file.
#include "tarnik/check/scan.h"

int main(int argc, char **argv)
{
    return TarnikRun(argc, argv);
}
