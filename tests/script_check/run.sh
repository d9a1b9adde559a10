#!/usr/bin/env bash
# Checks the rendered PowerShell scripts in the folder $1 with check.mjs. The pinned grammar
# packages are installed first when they are missing or older than package-lock.json, so that a
# changed lock file never runs against stale packages.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: run.sh <rendered-folder>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
installed="$here/node_modules/.package-lock.json"  # written by npm on every install
if [ ! -f "$installed" ] || [ "$here/package-lock.json" -nt "$installed" ]; then
  (cd "$here" && npm ci --silent)
fi
exec node "$here/check.mjs" "$1"
