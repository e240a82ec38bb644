#!/usr/bin/env bash
# Installs, when missing, every Debian package that building, running and testing the service need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache mold pkg-config git locales
  clang libclang-rt-14-dev clang-format-14
  libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libhttp-parser-dev
  libmosquitto-dev libssl-dev libusb-1.0-0-dev
  umockdev libumockdev-dev
  mosquitto mosquitto-clients openssl ca-certificates
  python3 python3-websockets curl iproute2 util-linux
  nginx-light wrk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
