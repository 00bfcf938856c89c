#!/bin/sh
# The manual page renders with every groff warning enabled and none given.
# Exit 77 (skipped) where groff is not installed.
page="$1"
command -v groff >/dev/null 2>&1 || { echo "groff not installed"; exit 77; }
[ -r "$page" ] || { echo "no manual page at $page"; exit 1; }
output=$(groff -ww -man -z "$page" 2>&1) || { echo "$output"; exit 1; }
[ -z "$output" ] || { echo "$output"; exit 1; }
