#!/usr/bin/env bash
# Installs the recorder's and each engine's npm packages from their lock files (npm ci), once.
# Run it where the npm registry is reachable (not inside a network namespace).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for dir in "$here" "$here"/*/; do
  [[ -f "$dir/package-lock.json" && ! -d "$dir/node_modules" ]] || continue
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
done
