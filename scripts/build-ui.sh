#!/usr/bin/env bash
# Builds the user interface into dist/, which the host embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
npx vite build --logLevel warn
for s in scripts/postbuild-*.mjs; do
  [ -e "$s" ] && node "$s"
done
exit 0
