#!/usr/bin/env bash
# Runs a command with a private, empty view of the service's directories: overlays over /etc and
# /var/log (in a fresh temporary directory) let the service create /etc/morvex and
# /var/log/morvex itself while the host's files stay untouched. With --net the command also gets
# a private network namespace with only loopback, so nothing it sends leaves it.
#
#   scripts/isolate.sh [--net] [--] command [args...]
set -euo pipefail

net=0
while [ $# -gt 0 ]; do
  case "$1" in
    --net) net=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--net] [--] command [args...]" >&2; exit 2; }

if [ -z "${MORVEX_ISOLATE_INNER:-}" ]; then
  flags=(--mount --propagation private --fork --kill-child=SIGTERM)
  [ "$net" -eq 1 ] && flags+=(--net)
  [ "$(id -u)" -eq 0 ] || flags+=(--user --map-root-user)
  export MORVEX_ISOLATE_INNER=1 MORVEX_ISOLATE_NET=$net
  exec unshare "${flags[@]}" bash "$0" -- "$@"
fi
unset MORVEX_ISOLATE_INNER

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvex-isolated.XXXXXX")
cleanup() { umount -l /var/log 2>/dev/null || true; umount -l /etc 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT

for dir in /etc /var/log; do
  name=$(echo "$dir" | tr / _)
  mkdir -p "$scratch/$name/upper" "$scratch/$name/work"
  mount -t overlay overlay -o "lowerdir=$dir,upperdir=$scratch/$name/upper,workdir=$scratch/$name/work" "$dir"
done
for dir in /etc /var/log; do
  [ "$(findmnt -n -o FSTYPE --mountpoint "$dir")" = overlay ] || { echo "isolate: no overlay on $dir" >&2; exit 1; }
done
rm -rf /etc/morvex /var/log/morvex
[ "$MORVEX_ISOLATE_NET" -eq 1 ] && ip link set lo up

# Run the command as a child so the view can be cleaned up after it; pass on stop signals.
"$@" &
child=$!
for sig in INT TERM HUP; do trap "kill -$sig $child 2>/dev/null || true" "$sig"; done
status=0
while :; do
  wait "$child" && status=0 || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
