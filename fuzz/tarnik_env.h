// What the tarnik fuzz targets share: one whole check over streams in
// memory, in the order TarnikRun takes it over files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/prologue.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/text.h"
#include "tarnik/rules/rules.h"

namespace fuzzenv {

// Sends stdout to /dev/null on the first call only, and aborts if that fails, so no target's
// report reaches the terminal.
inline void Quiet()
{
    static bool done = false;
    if (!done && !freopen("/dev/null", "w", stdout))
        abort();
    done = true;
}

inline FILE *Stream(const void *data, size_t size)
{
    // An empty input opens /dev/null as an empty readable stream instead of calling fmemopen with
    // size zero.
    if (size == 0)
        return fopen("/dev/null", "r");
    return fmemopen(const_cast<void *>(data), size, "r");
}

// The bundled rules file, read once.
inline const std::string &BundledRules()
{
    // The lambda runs on the first call only; a missing or empty rules file aborts rather than
    // checking every input against no rules.
    static std::string text = [] {
        std::ifstream in(FUZZ_SOURCE_DIR "/tarnik/rules/default.rules", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (ss.str().empty())
            abort();
        return ss.str();
    }();
    return text;
}

inline void Check(const std::string &rules, const std::string &doc)
{
    Quiet();
    // The string and argument tables are built fresh for each input and closed at the end, so
    // nothing carries over between inputs.
    DstrInit();
    ArgInit();
    ScanReset();
    MadeOutput = 0;
    DataStartLine = 0;
    Offset = 0;
    DefineArg("fuzz=1");
    FILE *r = Stream(rules.data(), rules.size());
    if (r) {
        // The rules are read before the document is opened, so the tables are filled before the
        // scan.
        ArgFile(r, 1, 0);
        fclose(r);
    }
    FILE *d = Stream(doc.data(), doc.size());
    if (d) {
        DocOpen(d);
        // A leading URL line sets DataStartLine to 1; without one, a fixed name stands in URL_KEY.
        if (ProcessURL(d)) {
            DataStartLine = 1;
        } else {
            DataStartLine = 0;
            TextSet(URL_KEY, "fuzz.html");
        }
        int kind = ProcessHTTP(d);
        DocumentIsXHTML(d);
        ProcessPrint(T_PRINT_BEFORE, stdout);
        // This is cleared after the before-print, so only the scan and the match decide whether
        // the good message prints.
        MadeOutput = 0;
        ProcessHTML(d, kind);
        CheckMatch();
        if (!MadeOutput)
            ProcessPrint(T_PRINT_GOOD, stdout);
        ProcessPrint(T_PRINT_AFTER, stdout);
        DocOpen(nullptr);
        fclose(d);
    }
    fflush(stdout);
    ArgClose();
    DstrClose();
}

}  // namespace fuzzenv
