#!/usr/bin/env bash
# Prints the C source of the benchmark's bar: a program that writes the given
# GRAPH.TXT and POINTS.TXT bytes (one open, write and close per file), then
# the given console bytes in one write, then reads standard input one byte
# at a time until the end of the line or of the input.
# Usage: writer_source.sh GRAPH.TXT POINTS.TXT console-output
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: $0 graph points console" >&2; exit 2; }

# The bytes as a C initialiser; a trailing 0 keeps an empty file legal C.
bytes() {
    od -An -v -tx1 "$1" | awk '{ for (i = 1; i <= NF; i++) { printf "0x%s,", $i; if (++n % 16 == 0) printf "\n" } }
                             END { printf "0\n" }'
}

cat <<'C'
#include <fcntl.h>
#include <unistd.h>

C
echo "static const char graph[] = {"; bytes "$1"; echo "};"
echo "static const char points[] = {"; bytes "$2"; echo "};"
echo "static const char console[] = {"; bytes "$3"; echo "};"
cat <<'C'

static int put(const char *name, const char *data, unsigned long count) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, data, count) != (long)count) return 1;
    return close(fd) != 0;
}

int main(void) {
    char c = 0;
    if (put("GRAPH.TXT", graph, sizeof graph - 1) || put("POINTS.TXT", points, sizeof points - 1)) return 1;
    if (write(1, console, sizeof console - 1) != (long)(sizeof console - 1)) return 1;
    while (read(0, &c, 1) == 1 && c != '\n') {
    }
    return 0;
}
C
