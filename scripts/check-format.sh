#!/usr/bin/env bash
# Fails when a C or C++ file of the repository differs from what clang-format makes of it
# (the style is .clang-format at the root). With --fix the files are formatted in place.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format check: the files above differ from clang-format; run scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "format check: ${#files[@]} files formatted"
