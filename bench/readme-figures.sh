#!/usr/bin/env bash
# Prints the figures the README quotes: one run of each benchmark they come from, one after
# another, against the test build. Run it alone on a quiet machine; each benchmark ends its
# output with the lines headed "the README's figures", which the README quotes as printed:
#   bench/score-load    the large-score paragraph (the slowest scores, cold and warm)
#   bench/score-limits  the sentence on scores made up to the limits
#   bench/midi-latency  the note-latency paragraph, real-time and normal priority
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/node-path.sh
export BUILD=${BUILD:-build/test}
export NOTEWARDEN_BIN=${NOTEWARDEN_BIN:-$PWD/$BUILD/src/app/notewarden}
for bench in score-load score-limits; do
  echo "== $bench"
  npx vitest run --config "bench/$bench/vitest.config.ts"
done
echo "== midi-latency"
bash bench/midi-latency/run.sh
