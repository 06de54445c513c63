#!/usr/bin/env bash
# Builds the user interface into dist/, which the host embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
for s in scripts/prepare-*.mjs; do
  [ -e "$s" ] && node "$s"
done
npx vite build --logLevel warn
