#!/usr/bin/env bash
# Runs a command with a private, empty view of the service's directories: overlays over /etc and
# /var/log (their upper layers on a private tmpfs) let the service create /etc/morvex and
# /var/log/morvex itself while the host's files stay untouched. With --net the command also gets
# a private network namespace with only loopback, so nothing it sends leaves it.
#
#   scripts/isolate.sh [--net] [--] command [args...]
#
# Needs root, or a non-root user with unprivileged user namespaces (and Linux 5.11 or later for
# overlays inside them), and / must be a mount point. When isolation cannot be had it stops with
# one line saying why, and runs nothing: it never falls back to the host's directories.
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

# Exit status when isolation cannot be had, as env(1) and unshare(1) use for their own failures.
readonly cannot_isolate=125
refuse() { echo "isolate: $*" >&2; exit "$cannot_isolate"; }

# Why isolation cannot be had on this machine, before anything is created; empty when it can.
obstacle() {
  command -v unshare >/dev/null || { echo "unshare is missing: install util-linux (scripts/setup.sh)"; return; }
  if [ "$net" -eq 1 ] && ! command -v ip >/dev/null; then
    echo "ip is missing: install iproute2 (scripts/setup.sh)"; return
  fi
  [ -r /proc/self/mountinfo ] || { echo "/proc is not mounted: mount it first (mount -t proc proc /proc)"; return; }
  # In a plain chroot of a directory, / is no mount point and its propagation cannot be made private.
  if ! awk '$5 == "/" { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "/ is not a mount point, so its mounts cannot be made private: bind-mount the root directory onto itself before entering it (mount --bind DIR DIR), or use a container or virtual machine"
    return
  fi
  if [ "$EUID" -ne 0 ]; then
    local why="run as root, or enable unprivileged user namespaces"
    [ "$(cat /proc/sys/user/max_user_namespaces 2>/dev/null || echo 1)" != 0 ] ||
      { echo "user namespaces are disabled (user.max_user_namespaces=0): $why"; return; }
    [ "$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null || echo 1)" != 0 ] ||
      { echo "unprivileged user namespaces are disabled (kernel.unprivileged_userns_clone=0): $why"; return; }
  fi
}

if [ -z "${MORVEX_ISOLATE_INNER:-}" ]; then
  why=$(obstacle)
  [ -z "$why" ] || refuse "$why"
  flags=(--mount --propagation private --fork --kill-child=SIGTERM)
  [ "$net" -eq 1 ] && flags+=(--net)
  [ "$EUID" -eq 0 ] || flags+=(--user --map-root-user)
  # A cheap trial first, so that a refusal by the kernel is reported as one clear line.
  if ! error=$(unshare "${flags[@]}" true 2>&1); then
    refuse "cannot create private namespaces (${error//$'\n'/; }): run as root, or enable unprivileged user namespaces"
  fi
  export MORVEX_ISOLATE_INNER=1 MORVEX_ISOLATE_NET=$net
  exec unshare "${flags[@]}" bash "$0" -- "$@"
fi
unset MORVEX_ISOLATE_INNER

# Inside the private namespaces. The upper layers live on a tmpfs of this namespace only, which
# overlays accept everywhere (also where the temporary directory itself is an overlay).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvex-isolated.XXXXXX")
# The overlays go with the namespace; only the empty mount point on the host is left to remove.
cleanup() { umount -l "$scratch" 2>/dev/null || true; rmdir "$scratch" 2>/dev/null || true; }
trap cleanup EXIT

error=$(mount -t tmpfs -o mode=0700 morvex-isolated "$scratch" 2>&1) ||
  refuse "cannot mount a private tmpfs (${error//$'\n'/; }): run as root"
mkdir -p "$scratch"/{etc,log}/{upper,work}
for pair in etc:/etc log:/var/log; do
  name=${pair%%:*} dir=${pair#*:}
  error=$(mount -t overlay overlay -o "lowerdir=$dir,upperdir=$scratch/$name/upper,workdir=$scratch/$name/work" "$dir" 2>&1) ||
    refuse "cannot mount an overlay over $dir (${error//$'\n'/; }): needs overlayfs, and Linux 5.11 or later when not root; run as root"
done
rm -rf /etc/morvex /var/log/morvex
if [ "$MORVEX_ISOLATE_NET" -eq 1 ]; then
  error=$(ip link set lo up 2>&1) || refuse "cannot bring up loopback in the private network (${error//$'\n'/; })"
fi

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
