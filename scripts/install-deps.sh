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
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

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

# npm packages: a clean install when node_modules is missing or was installed from another
# lock file. An existing, complete node_modules without a stamp is adopted, not wiped
# (npm ci deletes the folder first, under anything else that is using it).
stamp=node_modules/.install-stamp
want=$(sha256sum package-lock.json | cut -d' ' -f1)
have=$(cat "$stamp" 2>/dev/null || true)
if [ "$have" != "$want" ]; then
  if [ -z "$have" ] && [ -d node_modules ] && npm ls --depth=0 >/dev/null 2>&1; then
    echo "$want" > "$stamp"
  else
    npm ci --no-audit --no-fund
    echo "$want" > "$stamp"
  fi
fi
