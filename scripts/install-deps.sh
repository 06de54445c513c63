#!/usr/bin/env bash
# Installs whatever this machine lacks to build and test Notewarden:
# Debian packages (needs root or sudo) and the npm packages of package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  qtkeychain-qt6-dev libsecret-1-0
  libasound2-dev libsodium-dev libbrotli-dev nlohmann-json3-dev libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest
  fonts-dejavu-core
  openssl
  dbus-daemon gnome-keyring libsecret-tools  # a private keyring for the end-to-end tests
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "Installing packages needs root or sudo." >&2; exit 1; }
    SUDO="sudo"
  fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node.js: the build needs 20.19+ or 22.12+ (vite 8, vitest 4). Where the one found does not fit
# (Debian 12 ships 18), a pinned release from the npm registry goes into .node/, which the
# Makefile and the scripts put ahead of the system's.
NODE_PINNED=22.23.3
node_fits() {
  node -e 'const [a, b] = process.versions.node.split(".").map(Number)
           process.exit((a === 20 && b >= 19) || (a === 22 && b >= 12) || a > 22 ? 0 : 1)' 2>/dev/null
}
own_node() { [ "$(command -v node)" = "$PWD/.node/bin/node" ]; }
. scripts/lib/node-path.sh
if ! node_fits; then
  echo "Node.js $(node -v) is too old for the build (it needs 20.19+ or 22.12+): installing Node.js $NODE_PINNED from the npm registry into .node/"
  rm -rf .node
  # The registry's node package fetches the binary package of this platform when installed.
  npm install --prefix .node --no-save --no-package-lock --no-audit --no-fund "node@$NODE_PINNED"
  headers=$(find .node/node_modules -path '*/include/node/node.h' -print -quit)
  [ -n "$headers" ] || { echo "The node package brought no headers for native add-ons." >&2; exit 1; }
  platform_package=${headers%/include/node/node.h}
  ln -s "${platform_package#.node/}/include" .node/include
  mkdir .node/bin
  ln -s ../node_modules/node/bin/node .node/bin/node
  . scripts/lib/node-path.sh
  hash -r
  node_fits || { echo "Node.js from .node/ does not run here: $(node -v 2>&1)" >&2; exit 1; }
elif own_node; then
  echo "Using Node.js $(node -v) from .node/ (the system's is older than the build needs)"
fi
if own_node; then
  # Native add-ons build against its headers (node-gyp would otherwise download them).
  export npm_config_nodedir="$PWD/.node"
fi

# npm packages: a clean install when node_modules is missing or was installed from another
# lock file. An existing, complete node_modules without a stamp is adopted, not wiped
# (npm ci deletes the folder first, under anything else that is using it).
stamp=node_modules/.install-stamp
abi_stamp=node_modules/.install-node-abi
want=$(sha256sum package-lock.json | cut -d' ' -f1)
have=$(cat "$stamp" 2>/dev/null || true)
if [ "$have" != "$want" ]; then
  if [ -z "$have" ] && [ -d node_modules ] && npm ls --depth=0 >/dev/null 2>&1; then
    echo "$want" > "$stamp"
  else
    npm ci --no-audit --no-fund
    echo "$want" > "$stamp"
    node -p process.versions.modules > "$abi_stamp"
  fi
fi

# Native add-ons are built for one Node.js ABI: rebuild them when the Node.js in use is not the
# one they were built for. A node_modules without a record was built with the system's.
abi=$(node -p process.versions.modules)
built_for=$(cat "$abi_stamp" 2>/dev/null || true)
if [ -z "$built_for" ] && ! own_node; then
  built_for=$abi
fi
if [ "$built_for" != "$abi" ]; then
  echo "Rebuilding the native npm packages for Node.js $(node -v)"
  npm rebuild
fi
echo "$abi" > "$abi_stamp"
