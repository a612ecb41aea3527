#!/bin/sh
# Time and peak memory of tarnik (bundled rules) and tidy on a 5 MB and a
# 50 MB generated document full of faults, then on 50 MiB of real pages
# (Debian's HTML documentation, one run per page) when those are installed
# (bench/tarnik_real_pages.py --install installs them).
#
#   bench/tarnik_bench.sh [TARNIK] [WORKDIR]
#
# TARNIK defaults to build/tarnik (use an optimised, unsanitised build);
# WORKDIR (default: a fresh temporary folder) receives the documents and the
# reports.  Needs tidy and GNU time (/usr/bin/time).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
tarnik=${1:-$here/build/tarnik}
work=${2:-$(mktemp -d /tmp/tarnik_bench.XXXXXX)}
rules=$here/tarnik/rules/default.rules
mkdir -p "$work"

[ -x "$tarnik" ] || { echo "no tarnik at $tarnik" >&2; exit 1; }
command -v tidy >/dev/null || { echo "no tidy (apt-get install tidy)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (apt-get install time)" >&2; exit 1; }

# One document of the given size: a head, then numbered sections until the
# size is reached, each with correct markup and a handful of faults.
generate() {
    awk -v limit="$2" 'BEGIN {
        print "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
        print "<HTML><HEAD><TITLE>Generated</TITLE></HEAD><BODY>"
        size = 0
        for (n = 1; size < limit; n++) {
            s = "<H2>Section " n "</H2>\n"
            s = s "<P>Text with <B>bold</B>, <I>italic</I> and <A HREF=\"page-" n ".html\">a link</A>.\n"
            s = s "<P><IMG SRC=\"img-" n ".gif\"> an image without text\n"
            s = s "<UL><LI>one<LI>two <EM>three</EM></UL>\n"
            s = s "<TABLE SUMMARY=\"t\"><TR><TD>a<TD>b</TABLE>\n"
            s = s "<P>A stray < in the text, " n " times.\n"
            s = s "<P><A HREF=\"x" n ".html\">one <A HREF=\"y" n ".html\">two</A>\n"
            s = s "<!-- comment " n " with <B>markup</B> -->\n"
            s = s "<P><foo>unknown</foo> <BLINK>old</BLINK> <FONT SIZE=\"2\">small</FONT>\n"
            s = s "<DIV><DIV CLASS=\"inner\">inside</DIV></DIV><BR></BR>\n"
            s = s "<P><IMG SRC=\"a" n ".gif\" ALT=\"A\" SRC=\"b.gif\"> <A HREF=\"q" n ".html>quote</A>\n"
            printf "%s", s
            size += length(s)
        }
        print "</BODY></HTML>"
    }' > "$1"
}

# run NAME COMMAND...: time one run, its output into $work/NAME.out
run() {
    name=$1; shift
    /usr/bin/time -v -o "$work/$name.time" "$@" > "$work/$name.out" 2>&1 || true
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.2f", s }' "$work/$name.time")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/$name.time")
    rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/$name.time")
    lines=$(wc -l < "$work/$name.out")
    printf '%-8s %-6s %9s %9s %11s %10s\n' "$size" "$tool" "$wall" "$cpu" "$rss" "$lines"
    eval "wall_$tool=$wall cpu_$tool=$cpu rss_$tool=$rss"
}

echo "tarnik: $tarnik"
echo "tidy:   $(tidy -v)"
echo
printf '%-8s %-6s %9s %9s %11s %10s\n' size tool "wall (s)" "cpu (s)" "peak (MB)" messages
ratios=""
for size in 5MB 50MB; do
    bytes=$(( ${size%MB} * 1000 * 1000 ))
    doc=$work/doc-$size.html
    generate "$doc" "$bytes"
    tool=tarnik; run "tarnik-$size" "$tarnik" "$rules" "$doc"
    # tidy reports every error and warning, as tarnik does, and writes no document
    tool=tidy; run "tidy-$size" tidy -q -e --show-errors 100000000 --show-warnings yes "$doc"
    ratios="$ratios$(awk -v a="$wall_tidy" -v b="$wall_tarnik" -v c="$rss_tidy" -v d="$rss_tarnik" \
        -v e="$cpu_tidy" -v f="$cpu_tarnik" -v s="$size" \
        'BEGIN { printf "%-8s tidy/tarnik: wall time %6.2f   cpu time %6.2f   peak memory %6.2f\n", s,
                 (b > 0 ? a / b : 0), (f > 0 ? e / f : 0), (d > 0 ? c / d : 0) }')
"
done
echo
printf '%s' "$ratios"
echo "documents and reports in $work"

if dpkg -s python3-doc >/dev/null 2>&1; then
    echo
    echo "real pages (bench/tarnik_real_pages.py):"
    python3 "$here/bench/tarnik_real_pages.py" --tarnik "$tarnik" --speed 50 | sed -n '/^speed:/,$p'
fi
