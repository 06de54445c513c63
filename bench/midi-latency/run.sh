#!/usr/bin/env bash
# MIDI latency benchmarks: the host path alone (C++, when built) and the whole road into the
# page (the real program). Expects the test build in build/test.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/node-path.sh
BUILD=${BUILD:-build/test}
if [ -x "$BUILD/bench/midi-latency/nw_midi_latency_host" ]; then
  "$BUILD/bench/midi-latency/nw_midi_latency_host"
fi
NOTEWARDEN_BIN=${NOTEWARDEN_BIN:-$PWD/$BUILD/src/app/notewarden} \
  npx vitest run --config bench/midi-latency/vitest.config.ts --reporter=dot
