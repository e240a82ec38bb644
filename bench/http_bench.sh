#!/usr/bin/env bash
# Throughput and latency of the service's HTTP interface against nginx (one worker) serving
# the same reply bytes as a static file, both loaded with wrk on loopback at 1 and 32
# connections, with the two simulated devices of the defaults and again with 100.
#
#   bench/http_bench.sh [service binary]     BENCH_SECONDS (default 5) per wrk run
#
# Installs nginx-light and wrk when missing, runs everything in a private view and network
# namespace (scripts/isolate.sh --net), and is bounded in time (timeout on every step).
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/default/apps/base/server/device/morvex-device-service}")
seconds=${BENCH_SECONDS:-5}
route=/3.8.0/devices/usb/measurements
service_port=11395
nginx_port=18080

if [ -z "${MORVEX_BENCH_INNER:-}" ]; then
  missing=()
  command -v wrk >/dev/null || missing+=(wrk)
  [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
  if [ "${#missing[@]}" -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
    # The package starts a system nginx on port 80; the benchmark runs its own.
    command -v systemctl >/dev/null && systemctl stop nginx 2>/dev/null || true
  fi
  [ -x "$binary" ] || { echo "http_bench: no service binary at $binary" >&2; exit 1; }
  export MORVEX_BENCH_INNER=1
  exec timeout $((seconds * 8 * 2 + 120)) scripts/isolate.sh --net bash "$0" "$binary"
fi

work=$(mktemp -d)
service_pid=
nginx_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # url
  for _ in $(seq 1 100); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.1
  done
  echo "http_bench: nothing answers at $1" >&2
  return 1
}

start_service() {  # devices JSON or empty for the defaults
  [ -n "$service_pid" ] && { kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=; }
  mkdir -p /etc/morvex
  /usr/bin/python3 - "$1" <<'PY' > /etc/morvex/morvex-device-service-config.json
import json, sys
config = {"service": {"veskonet": {"enable_udp_scan": False}}}
if sys.argv[1]:
    config["service"]["sim"] = {"devices": json.loads(sys.argv[1])}
print(json.dumps(config))
PY
  chmod 600 /etc/morvex/morvex-device-service-config.json
  "$binary" >"$work/service.log" 2>&1 &
  service_pid=$!
  wait_for "http://127.0.0.1:$service_port/morvex-service-info"
}

hundred_devices() {
  /usr/bin/python3 - <<'PY'
import json
devices = {}
for i in range(1, 101):
    if i % 2:
        devices["SIM%04d" % i] = {"model": "VCP-GOS360", "channels": {
            "temperature": {"min": 15.0, "max": 30.0, "mean": 22.0, "stddev": 2.0, "period": 30000}}}
    else:
        devices["SIM%04d" % i] = {"model": "VCP-WYL520", "channels": {
            "atmospheric_pressure": {"min": 98000, "max": 103000, "mean": 101000, "stddev": 300, "period": 30000},
            "temperature": {"min": 18, "max": 26, "mean": 22, "stddev": 1.0, "period": 30000},
            "relative_humidity": {"min": 30, "max": 60, "mean": 45, "stddev": 2, "period": 30000}}}
print(json.dumps(devices))
PY
}

start_nginx() {  # the reply bytes to serve
  mkdir -p "$work/www$(dirname "$route")" "$work/nginx"
  cp "$1" "$work/www$route"
  chmod -R a+rX "$work"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    default_type application/json;
  }
}
CONF
  [ -n "$nginx_pid" ] && { kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=; }
  /usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  wait_for "http://127.0.0.1:$nginx_port$route"
}

# Prints "requests/s p50_ms p99_ms" of one wrk run.
load() {  # url connections
  timeout $((seconds + 30)) wrk -t1 -c"$2" -d"${seconds}s" --latency "$1" | /usr/bin/python3 -c '
import re, sys
text = sys.stdin.read()
def ms(value, unit):
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
p = {m.group(1): ms(m.group(2), m.group(3)) for m in re.finditer(r"^\s+(50|99)%\s+([\d.]+)(us|ms|s)\s*$", text, re.M)}
errors = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
print("%.0f %.3f %.3f %s" % (rps, p["50"], p["99"], errors.group(1) if errors else 0))'
}

run_case() {  # label
  curl -s "http://127.0.0.1:$service_port$route" > "$work/reply.json"
  echo "$1: reply of $(wc -c < "$work/reply.json") bytes, $(/usr/bin/python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/reply.json") entries"
  start_nginx "$work/reply.json"
  for connections in 1 32; do
    read -r s_rps s_p50 s_p99 s_err < <(load "http://127.0.0.1:$service_port$route" "$connections")
    read -r n_rps n_p50 n_p99 n_err < <(load "http://127.0.0.1:$nginx_port$route" "$connections")
    ratio=$(/usr/bin/python3 -c "print(f'{$s_rps / $n_rps:.2f}')")
    printf '%-12s %5s | service %8s req/s p50 %7s ms p99 %7s ms | nginx %8s req/s p50 %7s ms p99 %7s ms | ratio %s%s\n' \
      "$1" "c=$connections" "$s_rps" "$s_p50" "$s_p99" "$n_rps" "$n_p50" "$n_p99" "$ratio" \
      "$([ "$s_err$n_err" = 00 ] || echo " (non-2xx: service $s_err, nginx $n_err)")"
  done
}

echo "GET $route, ${seconds}s per run, one wrk thread, reply of the service vs the same bytes from nginx"
start_service ""
run_case "2 devices"
start_service "$(hundred_devices)"
sleep 2
run_case "100 devices"
