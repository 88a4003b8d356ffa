#!/usr/bin/env bash
# Host-side check of scripts/check-format: a file off the project's style fails the check (and so
# .ci/run), the same file once formatted passes.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
folder=$(mktemp -d /tmp/vexa-format-check-XXXXXX)
trap 'rm -rf "$folder"' EXIT

fail() { echo "format_check_test: FAILED: $*" >&2; exit 1; }

printf 'int  sum(int a,int b){return a+b;}\n' >"$folder/unformatted.cpp"
printf 'int sum(int a, int b)\n{\n    return a + b;\n}\n' >"$folder/formatted.cpp"

if "$checkout/scripts/check-format" "$folder/unformatted.cpp" >"$folder/out.txt" 2>&1; then
    fail "an unformatted file passed"
fi
grep -q 'unformatted.cpp' "$folder/out.txt" || fail "the report does not name the file: $(cat "$folder/out.txt")"
"$checkout/scripts/check-format" "$folder/formatted.cpp" >"$folder/out.txt" 2>&1 ||
    fail "a formatted file was refused: $(cat "$folder/out.txt")"
echo "format_check_test: ok: an unformatted file fails the check, a formatted one passes"
