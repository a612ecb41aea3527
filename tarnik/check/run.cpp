// The run sequence of one check.
#include <cstdio>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/prologue.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/text.h"
#include "tarnik/rules/rules.h"

bool TarnikKeepTables = false;

int TarnikRun(int argc, char **argv)
{
    // Without both the rules file and the document, only the banner and usage are printed.
    if (argc < 3) {
        fprintf(stderr, "%s\n", TARNIK_BANNER);
        fprintf(stderr, "Usage: %s tarnik.def file.htm [define=value ...]\n", argv[0]);
        return 255;
    }
    // A check that could not run must not look like a clean page.
    FILE *rules = fopen(argv[1], "r");
    if (!rules) {
        fprintf(stderr, "ERROR: Unable to read rules file \"%s\"\n", argv[1]);
        return 255;
    }
    DstrInit();
    ArgInit();
    ScanReset();
    MadeOutput = 0;
    DataStartLine = 0;
    Offset = 0;
    // Command-line definitions are entered before ArgFile reads the rules file.
    for (int i = 3; i < argc; i++)
        DefineArg(argv[i]);
    // from_doctype lines open the document by this name while the rules are read. The reset drops
    // a prologue cached by an earlier run.
    DocumentName = argv[2];  // for from_doctype
    FromDoctypeReset();
    ArgFile(rules, 1, 0);
    fclose(rules);

    int status = 0;
    FILE *doc = fopen(argv[2], "r");
    if (!doc) {
        fprintf(stderr, "ERROR: Unable to read file \"%s\"\n", argv[2]);
        status = 255;
    } else {
        DocOpen(doc);
        // A consumed URL line makes DataStartLine 1, so reported lines count from the data.
        // Otherwise $U shows the file name.
        if (ProcessURL(doc)) {
            DataStartLine = 1;
        } else {
            DataStartLine = 0;
            TextSet(URL_KEY, argv[2]);
        }
        int kind = ProcessHTTP(doc);
        // This comes after the header because it reads the prologue from the current position and
        // then restores that position.
        DocumentIsXHTML(doc);
        ProcessPrint(T_PRINT_BEFORE, stdout);
        // Output from print_before must not count as a finding, or print_good would never appear.
        MadeOutput = 0;
        ProcessHTML(doc, kind);
        CheckMatch();
        if (!MadeOutput)
            ProcessPrint(T_PRINT_GOOD, stdout);
        ProcessPrint(T_PRINT_AFTER, stdout);
        // Detaching first means DocFile never points at the closed stream.
        DocOpen(nullptr);
        fclose(doc);
    }
    DocumentName = nullptr;
    fflush(stdout);
    if (!TarnikKeepTables) {
        ArgClose();
        DstrClose();
    }
    return status;
}
