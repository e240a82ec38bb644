#!/usr/bin/env bash
# Installs what is missing, builds, and runs morvex-device-service in the foreground on its
# defaults, in a private, empty view of /etc/morvex and /var/log/morvex, with hub discovery
# switched off by a configuration file written before the start. Ctrl-C stops it.
#
#   scripts/run.sh          the service shares the host's network (its loopback ports are reachable)
#   scripts/run.sh --net    also a private network namespace with only loopback (for tests)
set -euo pipefail
cd "$(dirname "$0")/.."

isolate_flags=()
[ "${1:-}" = "--net" ] && isolate_flags+=(--net)

if [ -z "${MORVEX_RUN_INNER:-}" ]; then
  bash scripts/setup.sh
  cmake -S . -B build/default -G Ninja >/dev/null
  cmake --build build/default -j "$(nproc)" --target morvex-device-service
  export MORVEX_RUN_INNER=1
  exec scripts/isolate.sh "${isolate_flags[@]}" bash "$0" "$@"
fi

# Inside the private view: only hub discovery differs from the defaults; the service adds every
# other setting to the file at its first start.
mkdir -p /etc/morvex
printf '{"service": {"veskonet": {"enable_udp_scan": false}}}' > /etc/morvex/morvex-device-service-config.json
chmod 600 /etc/morvex/morvex-device-service-config.json
exec build/default/apps/base/server/device/morvex-device-service
