#!/usr/bin/env bash
# Progress store benchmark in the real program (start-up over a long history, recording).
# Expects the test build in build/test.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/node-path.sh
BUILD=${BUILD:-build/test}
NOTEWARDEN_BIN=${NOTEWARDEN_BIN:-$PWD/$BUILD/src/app/notewarden} \
  npx vitest run --config bench/progress/vitest.config.ts
