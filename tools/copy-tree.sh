#!/bin/sh
# Copies the package's working tree into the directory given, uncommitted
# changes included, so that a build never writes objects into src/ here:
# tracked and untracked-but-not-ignored files that exist (a deleted tracked
# file is left out), without objects from a host build. Outside a git
# checkout, everything but .git, .check and .lib.
set -eu
dest=$1
cd "$(dirname "$0")/.."
mkdir -p "$dest"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -co --exclude-standard | while IFS= read -r f; do
    case "$f" in *.o|*.so|*.dll) continue ;; esac
    if [ -f "$f" ]; then printf '%s\n' "$f"; fi
  done | tar -cf - -T - | tar -xf - -C "$dest"
else
  tar -cf - --exclude=./.git --exclude=./.check --exclude=./.lib . | tar -xf - -C "$dest"
fi
