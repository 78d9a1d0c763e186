#!/usr/bin/env bash
# The viewer page in headless Chromium against the built service and the OBS stand-in.
# scripts/test.sh runs `npm ci` here first; TDS_BUILD_DIR names the build (default: build/).
# TDS_SAVE_SCREENSHOT=1 also refreshes docs/images/viewer.png.
set -euo pipefail
cd "$(dirname "$0")"
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund --loglevel=error
exec node --test --test-concurrency=1 viewer.test.mjs
