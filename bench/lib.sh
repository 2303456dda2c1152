# Sourced by the benchmark scripts: one way to take the number of runs and to compute a median.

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
