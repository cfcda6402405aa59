#!/usr/bin/env bash
# The real program, headless and driven: frames, tree and quit are answered, one line each.
set -euo pipefail
program="$1"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
answers=$(printf '%s\n' '{"cmd":"frames","n":5}' '{"cmd":"tree"}' 'oops' '{"cmd":"quit"}' |
  "$program" --drive --data-dir "$data" --seed 1 2>/dev/null)
expect() {
  if ! grep -qF -- "$1" <<<"$answers"; then
    echo "missing answer: $1"; echo "got:"; echo "$answers"; exit 1
  fi
}
expect '{"ok":true,"frame":5,'
expect '"activeScene":"StartScene"'
expect '{"ok":false,"error":"invalid JSON'
expect '{"ok":true}'
[ "$(wc -l <<<"$answers")" -eq 4 ] || { echo "expected 4 answers"; echo "$answers"; exit 1; }
echo "driver session answered"
