#!/usr/bin/env bash
# Installs what is missing, builds, and runs morvex-device-service in the foreground on its
# defaults, in a private view of /etc/morvex and /var/log/morvex, with hub discovery switched off
# by a configuration file written before the first start. Ctrl-C stops it.
#
# The private /etc/morvex and /var/log/morvex are build/run/etc/morvex and
# build/run/var/log/morvex of this checkout, bind-mounted into the view, so their configuration
# and log can be read from another shell; they stay from one run to the next (remove build/run to
# start from the defaults again). The host's own /etc/morvex and /var/log/morvex stay untouched.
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
  exec scripts/isolate.sh "${isolate_flags[@]}" bash "$PWD/scripts/run.sh" "$@"
fi

# Inside the private view, whose /etc/morvex and /var/log/morvex are empty: the directories under
# build/run take their place.
state=$PWD/build/run
for dir in /etc/morvex /var/log/morvex; do
  mkdir -p "$state$dir" "$dir"
  mount --bind "$state$dir" "$dir"
done
# Only hub discovery differs from the defaults; the service adds every other setting to the file
# at its first start.
config=/etc/morvex/morvex-device-service-config.json
if [ ! -e "$config" ]; then
  printf '{"service": {"veskonet": {"enable_udp_scan": false}}}' > "$config"
  chmod 600 "$config"
fi
echo "run: configuration in $state/etc/morvex, log in $state/var/log/morvex"
exec build/default/apps/base/server/device/morvex-device-service
