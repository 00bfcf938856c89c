#!/bin/sh
# The manual page, as the build generates it, renders with every groff warning
# enabled and none given, and its .TH line carries the version and the date
# of the newest changelog entry (read here by date(1), not by the build).
# Usage: man_page_test.sh page [version changelog]
# Exit 77 (skipped) where groff is not installed.
page="$1"
version="$2"
changelog="$3"
command -v groff >/dev/null 2>&1 || { echo "groff not installed"; exit 77; }
[ -r "$page" ] || { echo "no manual page at $page"; exit 1; }
output=$(groff -ww -man -z "$page" 2>&1) || { echo "$output"; exit 1; }
[ -z "$output" ] || { echo "$output"; exit 1; }
if grep -n '@[A-Za-z_]*@' "$page"; then
    echo "placeholders left in $page"
    exit 1
fi
[ -n "$changelog" ] || exit 0
stamp=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
date=$(date -u -d "$stamp" +%Y-%m-%d) || { echo "no date in the changelog's first entry: '$stamp'"; exit 1; }
expected=".TH SECPLOT 1 $date \"secplot $version\" \"User Commands\""
actual=$(head -n 1 "$page")
[ "$actual" = "$expected" ] || { echo "first line: $actual"; echo "expected:   $expected"; exit 1; }
