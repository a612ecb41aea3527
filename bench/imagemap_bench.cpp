// Map line conversion speed: CERN lines to NCSA and back, and Sqrt alone.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/dstr.h"
#include "ravelstan/analysis/imagemap.h"

static double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The dynamic strings must be set up first and are freed at the end. Each of 200000 lines is one
// of four shape lines in turn, copied into string 50. The line is converted both ways in place on
// that string. bytes counts only the input lengths.
int main()
{
    DstrInit();
    const int lines = 200000;
    const char *shapes[] = {"rect (10,20) (300,400) /site/a/b/c.html",
                            "circle (150,25) 20 /site/maps/b.html",
                            "poly (200,0) (250,0) (225,49) (210,30) (205,10) /site/c.html",
                            "point (7,8) /site/pt.html"};
    auto t = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (int i = 0; i < lines; i++) {
        Dstrcpy(50, shapes[i % 4]);
        bytes += Dstrlen(50);
        Cern2Ncsa(50);
        Ncsa2Cern(50);
    }
    double conv = Seconds(t);
    printf("%d lines CERN->NCSA->CERN: %.3f s, %.0f lines/s, %.1f MB/s\n", lines, conv,
           lines / conv, bytes / conv / 1e6);

    t = std::chrono::steady_clock::now();
    double sum = 0;
    const int roots = 2000000;
    for (int i = 1; i <= roots; i++)
        sum += Sqrt((double)i * 1234.5);
    double sq = Seconds(t);
    printf("%d Sqrt calls: %.3f s, %.1f ns each (checksum %.6g)\n", roots, sq, sq / roots * 1e9, sum);
    DstrClose();
    return 0;
}
