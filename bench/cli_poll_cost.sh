#!/usr/bin/env bash
# The cost of polling through kestrava-cli status --watch against kestrava-sim on a pty
# paced at a real baud rate: CPU of one core, wake-ups (context switches) and system calls
# per transaction. Run by hand, not as a test.
#   bench/cli_poll_cost.sh [BUILD_DIR] [BAUD] [SECONDS]   (defaults: build 4800 60)
# Needs strace for the system call counts (skipped without it).
set -euo pipefail
build=${1:-build}
baud=${2:-4800}
seconds=${3:-60}
work=$(mktemp -d)
sim_pid=""
cli_pid=""
cleanup() {
  [ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/sim/kestrava-sim" --modules 20 --baud "$baud" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty=$(head -1 "$work/sim.out")

"$build/cli/kestrava-cli" status --port "$pty" --baud "$baud" --watch >"$work/cli.out" 2>&1 &
cli_pid=$!
sleep 10  # probing and the first cycles, which also identify every unit

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$cli_pid/stat"; }
switches() { cat /proc/"$cli_pid"/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}'; }
cycles() { grep -c '^Система ' "$work/cli.out" || true; }

cpu0=$(cpu); sw0=$(switches); cy0=$(cycles); t0=$(date +%s.%N)
sleep "$seconds"
cpu1=$(cpu); sw1=$(switches); cy1=$(cycles); t1=$(date +%s.%N)

# Transactions per cycle and system calls per transaction, from a traced window.
per_cycle=22  # the system, 20 modules and the bypass
syscalls_line="strace not found"
if command -v strace >/dev/null; then
  timeout 20 strace -f -qq -o "$work/trace" -p "$cli_pid" 2>/dev/null || true
  requests=$(grep -c 'write([0-9]*, "\\357\\17' "$work/trace" || true)
  calls=$(grep -vc -e 'resumed>' -e '+++' -e '---' "$work/trace" || true)
  if [ "$requests" -gt 0 ]; then
    syscalls_line=$(awk -v c="$calls" -v r="$requests" 'BEGIN {printf "%.1f system calls per transaction (%d calls, %d requests traced)", c / r, c, r}')
  fi
  echo "system calls by name in the traced window:"
  sed -E 's/^[0-9]+ +//; s/\(.*//' "$work/trace" | grep -v -e '^<' -e '^+++' -e '^---' | sort | uniq -c | sort -rn | head -12
fi

awk -v c0="$cpu0" -v c1="$cpu1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v s0="$sw0" -v s1="$sw1" \
    -v y0="$cy0" -v y1="$cy1" -v pc="$per_cycle" -v baud="$baud" 'BEGIN {
  elapsed = t1 - t0; cpu = (c1 - c0) / hz; cycles = y1 - y0; tx = cycles * pc;
  printf "baud %d, %.0f s: CPU %.2f %% of one core (%.1f CPU s per minute), %d cycles (%.2f per s)\n",
         baud, elapsed, 100 * cpu / elapsed, 60 * cpu / elapsed, cycles, cycles / elapsed;
  if (tx > 0) printf "%.1f context switches per transaction, %.0f per s\n", (s1 - s0) / tx, (s1 - s0) / elapsed;
}'
echo "$syscalls_line"
