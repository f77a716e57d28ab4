#!/usr/bin/env bash
# CPU of the desktop program while it polls a simulated system of 20 inverter modules
# and the bypass at 4800 baud, on a virtual screen (Xvfb); with --demo, of the program as
# ./demo.sh starts it (the demo's system and pacing).
#
#   bench/desktop_cpu.sh [--demo] [--program PATH] [--sim PATH] [--runs N] [--seconds S] [--warmup S]
#
# Each run starts the simulator paced at 4800 baud and the program with --connect (or
# ./demo.sh, which builds first when needed), lets the poll cycle settle (--warmup,
# default 15 s: every unit identified), then
# measures the program's own CPU time (user + system, from /proc) and the repaints of
# its two status lists (the "kestrava.ui.listpaint" log) over --seconds (default 60).
# It prints each run and the median of the runs with their spread:
#   CPU seconds per minute of polling and % of one core (the whole program, and its UI
#   thread alone: the rest is the link engine's worker), list repaints per second.
# After the last run it measures the program once more beside the floor, bench_bare_reader
# on a simulator of its own (CPU, context switches and system calls per transaction, the
# transactions counted with strace), and prints the ratios.
# Defaults: build/ui/kestrava and build/sim/kestrava-sim of this tree, 3 runs.
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/ui/kestrava
sim=build/sim/kestrava-sim
runs=3
seconds=60
warmup=15
demo=0
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --sim) sim="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --demo) demo=1; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "desktop_cpu: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
if [ "$demo" -eq 0 ]; then
  for binary in "$program" "$sim"; do
    [ -x "$binary" ] || { echo "desktop_cpu: $binary is not built" >&2; exit 2; }
  done
fi
command -v Xvfb >/dev/null || { echo "desktop_cpu: Xvfb is not installed (apt-get install xvfb)" >&2; exit 2; }

work=$(mktemp -d)
pids=()     # the run's simulator and program
xvfb_pid=""
stop_run() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
stop_all() {
  stop_run
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap 'stop_all; rm -rf "$work"' EXIT

source bench/poll_measure.sh
ticks=$(getconf CLK_TCK)
# User plus system time of a process (all its threads), in clock ticks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# The same of its main thread alone, the UI thread (the link engine's worker is another).
ui_ticks() { sed 's/^.*) //' "/proc/$1/task/$1/stat" | awk '{ print $12 + $13 }'; }
paints() { grep -c 'list repaint' "$work/program.log" || true; }

# Xvfb picks a free display and writes its number to the descriptor given.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "desktop_cpu: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Starts the run's program (and what it polls) and sets program_pid.
start_program() {
  export QT_LOGGING_RULES="kestrava.ui.listpaint.debug=true"
  if [ "$demo" -eq 1 ]; then
    ./demo.sh >"$work/program.log" 2>&1 &
    local demo_pid=$!
    program_pid=""
    # The program is the demo's child once it has built and started the simulator.
    for _ in $(seq 1 3000); do
      program_pid=$(pgrep -P "$demo_pid" -x kestrava || true)
      [ -n "$program_pid" ] && break
      kill -0 "$demo_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$program_pid" ] || { echo "desktop_cpu: the demo did not start the program" >&2; cat "$work/program.log" >&2; exit 1; }
    # The program first, so that the demo then stops its simulator and ends.
    pids+=("$program_pid" "$demo_pid")
    return
  fi
  link="$work/sim-$run"
  "$sim" --link "$link" --modules 20 --baud 4800 </dev/null >"$work/sim.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 1 100); do [ -e "$link" ] && break; sleep 0.1; done
  [ -e "$link" ] || { echo "desktop_cpu: the simulator did not start" >&2; cat "$work/sim.log" >&2; exit 1; }
  "$program" --port "$link" --connect >"$work/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
}

results=()
for run in $(seq 1 "$runs"); do
  start_program
  sleep "$warmup"
  kill -0 "$program_pid" 2>/dev/null || { echo "desktop_cpu: the program ended" >&2; cat "$work/program.log" >&2; exit 1; }

  cpu0=$(cpu_ticks "$program_pid"); ui0=$(ui_ticks "$program_pid"); paints0=$(paints); t0=$(date +%s.%N)
  sleep "$seconds"
  cpu1=$(cpu_ticks "$program_pid"); ui1=$(ui_ticks "$program_pid"); paints1=$(paints); t1=$(date +%s.%N)
  [ "$paints1" -gt 0 ] || { echo "desktop_cpu: the lists never painted: not connected?" >&2; exit 1; }

  line=$(awk -v c="$((cpu1 - cpu0))" -v u="$((ui1 - ui0))" -v hz="$ticks" -v p="$((paints1 - paints0))" \
    -v t0="$t0" -v t1="$t1" \
    'BEGIN { e = t1 - t0; s = c / hz; printf "%.3f %.2f %.2f %.2f", s * 60 / e, 100 * s / e, p / e, 100 * u / hz / e }')
  read -r per_minute percent per_second ui_percent <<<"$line"
  printf 'run %d: %s CPU s/min, %s %% of one core (UI thread %s %%), %s list repaints/s\n' \
    "$run" "$per_minute" "$percent" "$ui_percent" "$per_second"
  results+=("$line")
  if [ "$run" -eq "$runs" ]; then
    build=${sim%/sim/kestrava-sim} baud=4800 modules=20 per_cycle=22
    floor &
    floor_job=$!
    measure kestrava "$program_pid"
    wait "$floor_job"
    ratio kestrava bare-reader
  fi
  stop_run
done

printf '%s\n' "${results[@]}" | awk '
  { m[NR] = $1; p[NR] = $2; r[NR] = $3; u[NR] = $4 }
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END {
    n = NR; sort(m, n); sort(p, n); sort(r, n); sort(u, n)
    printf "median of %d runs: %.3f CPU s/min (%.3f .. %.3f), %.2f %% of one core (%.2f .. %.2f), UI thread %.2f %% (%.2f .. %.2f), %.2f list repaints/s (%.2f .. %.2f)\n",
      n, median(m, n), m[1], m[n], median(p, n), p[1], p[n], median(u, n), u[1], u[n], median(r, n), r[1], r[n]
  }'
