# Sourced by the benchmark scripts: one way to take the number of runs, to compute a median, to
# tell the machine's load and to serve a tree with nginx.

# bench_runs DEFAULT ARGS...: the N of "--runs N" among the script's arguments, DEFAULT without
# it; any other argument is a usage error.
bench_runs() {
  local runs=$1
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --runs) runs="$2"; shift 2 ;;
      *) echo "usage: $0 [--runs N]" >&2; exit 2 ;;
    esac
  done
  case "$runs" in '' | *[!0-9]* | 0) echo "$0: --runs takes a positive number" >&2; exit 2 ;; esac
  echo "$runs"
}

# The median of the numbers on standard input, one a line (the mean of the middle two for an
# even count).
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The machine's load, printed beside every table of ratios: a shared or busy machine stretches
# the times of both sides unevenly.
bench_load() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }

# bench_nginx ROOT PREFIX [RATE]: serves ROOT on a free loopback port, its files in PREFIX, each
# response at most RATE (nginx's limit_rate, e.g. 12500k for a 100 Mbit/s link; none without);
# sets bench_host (127.0.0.1:PORT) and bench_nginx_pid. bench_nginx_stop stops it.
bench_nginx() {
  local root=$1 prefix=$2 rate=${3:-0} port
  mkdir -p "$prefix"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$prefix/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $prefix/error.log warn;
pid $prefix/nginx.pid;
events { worker_connections 128; }
http {
  default_type application/octet-stream;
  client_body_temp_path $prefix/body; proxy_temp_path $prefix/proxy; fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi; scgi_temp_path $prefix/scgi;
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  limit_rate $rate;
  server { listen 127.0.0.1:$port; root $root; }
}
EOF
  nginx -p "$prefix/" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
  bench_nginx_pid=$!
  bench_host=127.0.0.1:$port
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://$bench_host/" && return 0
    sleep 0.1
  done
  echo "bench: nginx did not come up: $(cat "$prefix/error.log" 2>/dev/null)" >&2
  return 1
}

bench_nginx_stop() {
  if [ -n "${bench_nginx_pid:-}" ]; then
    kill -QUIT "$bench_nginx_pid" 2>/dev/null || true
    wait "$bench_nginx_pid" 2>/dev/null || true
    bench_nginx_pid=""
  fi
}

# bench_x_server DIR: starts an X server of the bench's own (Xvfb, 1280x1024x24) and exports
# DISPLAY. The server picks its display number itself (-displayfd): "xvfb-run -a" can hand two
# programs started together on a shared machine the same number, and a bench drawing on another
# run's server dies with it (SIGPIPE on the X connection, exit 141, no output). The server never
# resets: by default an X server starts over when its last client leaves, and a program that
# connects while it does so finds no display (on a loaded machine the next run of a bench often
# came in that window). bench_x_server_stop ends it.
bench_x_server() {
  local dir=$1 number=""
  mkdir -p "$dir"
  # Made here: the background command's own redirection may come after the first read below.
  : >"$dir/display"
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$dir/display" 2>"$dir/xvfb.log" &
  bench_xvfb_pid=$!
  for _ in $(seq 300); do
    number=$(tr -dc '0-9' <"$dir/display")
    [ -n "$number" ] && break
    kill -0 "$bench_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "bench: the X server did not start: $(cat "$dir/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

bench_x_server_stop() {
  if [ -n "${bench_xvfb_pid:-}" ]; then
    kill "$bench_xvfb_pid" 2>/dev/null || true
    wait "$bench_xvfb_pid" 2>/dev/null || true
    bench_xvfb_pid=""
  fi
}

# bench_report_failures NAME: a command that fails ends the script with a line that names it,
# never silently.
bench_report_failures() {
  bench_name=$1
  set -E
  trap 'echo "$bench_name: failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR
}
