#!/usr/bin/env bash
# Runs a command with a private, empty view of the service's directories: overlays over /etc and
# /var/log (their upper layers on a private tmpfs) let the service create /etc/morvex and
# /var/log/morvex itself while the host's files stay untouched, and HOME is an empty directory
# of that tmpfs. /etc/hosts is a private copy of
# a stock Debian 12 one. With --net the command also gets a private network namespace with only
# loopback (127.0.0.1 and ::1), so nothing it sends leaves it; MORVEX_ISOLATE_IPV6 tells whether
# loopback has ::1.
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

# A private, empty home: the service also reads (and creates) a per-user configuration directory
# under $HOME, which must be neither the host's nor left behind.
mkdir -m 0700 "$scratch/home"
export HOME="$scratch/home"

# The hosts file of a stock Debian 12, whatever the host's own says, so that every command sees
# what a fresh machine has: "localhost" on 127.0.0.1 and on ::1 (::1 first for most programs).
# It is a file of this namespace's tmpfs bound over /etc/hosts, so a command may change it.
node=$(uname -n)
names=$node
[ "${node#*.}" = "$node" ] || names="$node ${node%%.*}"
printf '%s\n' "127.0.0.1	localhost" "127.0.1.1	$names" "" \
  "# The following lines are desirable for IPv6 capable hosts" \
  "::1     localhost ip6-localhost ip6-loopback" "ff02::1 ip6-allnodes" "ff02::2 ip6-allrouters" >"$scratch/hosts"
error=$(mount --bind "$scratch/hosts" /etc/hosts 2>&1) ||
  refuse "cannot bind a private hosts file over /etc/hosts (${error//$'\n'/; })"

has_ipv6_loopback() { ip -6 addr show dev lo 2>/dev/null | grep -q 'inet6 ::1/128'; }
if [ "$MORVEX_ISOLATE_NET" -eq 1 ]; then
  error=$(ip link set lo up 2>&1) || refuse "cannot bring up loopback in the private network (${error//$'\n'/; })"
  # Loopback gets ::1 as it comes up unless IPv6 is switched off for new interfaces: switch it on
  # for this namespace's loopback. A kernel without IPv6 leaves none; the tests that need ::1 skip.
  if ! has_ipv6_loopback && [ -w /proc/sys/net/ipv6/conf/lo/disable_ipv6 ]; then
    echo 0 >/proc/sys/net/ipv6/conf/lo/disable_ipv6 2>/dev/null || true
    has_ipv6_loopback || ip -6 addr add ::1/128 dev lo 2>/dev/null || true
  fi
  if has_ipv6_loopback; then
    export MORVEX_ISOLATE_IPV6=1
  else
    echo "isolate: this kernel gives loopback no ::1 (IPv6 disabled): tests that need it skip" >&2
    export MORVEX_ISOLATE_IPV6=0
  fi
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
