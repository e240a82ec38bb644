#!/usr/bin/env bash
# Checks that the C++ lines changed by the newest commit follow .clang-format (the rest of the
# tree is not reformatted). On a merge, that is every line the merge brings to the first parent.
# A clone that lacks the parent (shallow, or a single commit) has nothing to compare: it says so
# and passes.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse --verify --quiet 'HEAD~1^{commit}' >/dev/null; then
  echo "check_format: the newest commit has no parent in this clone: nothing to compare, skipped"
  exit 0
fi
# git clang-format 14 exits 0 either way: a diff in its output is the failure.
out=$(git clang-format-14 --binary clang-format-14 --extensions cpp,hpp --diff HEAD~1 HEAD)
if grep -q '^diff --git' <<<"$out"; then
  printf '%s\n' "$out"
  echo "check_format: lines changed by the newest commit do not follow .clang-format (above: what it wants)" >&2
  exit 1
fi
echo "check_format: the lines changed by the newest commit follow .clang-format"
