#!/usr/bin/env bash
# Runs every benchmark against the test build and prints their figures. A benchmark is a
# folder under bench/ with a run.sh, a *.bench.mjs script, or a vitest.config.ts.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/node-path.sh
export BUILD=${BUILD:-build/test}
export NOTEWARDEN_BIN=${NOTEWARDEN_BIN:-$PWD/$BUILD/src/app/notewarden}
failed=()
for dir in bench/*/; do
  name=$(basename "$dir")
  if [ -f "$dir/run.sh" ]; then
    cmd=(bash "$dir/run.sh")
  elif compgen -G "$dir*.bench.mjs" >/dev/null; then
    cmd=(node "$(compgen -G "$dir*.bench.mjs" | head -n1)")
  elif [ -f "$dir/vitest.config.ts" ]; then
    cmd=(npx vitest run --config "$dir/vitest.config.ts" --reporter=dot)
  else
    continue
  fi
  echo "== $name"
  "${cmd[@]}" || failed+=("$name")
done
if ((${#failed[@]})); then
  echo "benchmarks that failed to run: ${failed[*]}" >&2
  exit 1
fi
