#!/usr/bin/env bash
# Builds the user interface into dist/, which the host embeds (the build also copies
# the piano recordings in).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/node-path.sh
npx vite build --logLevel warn
