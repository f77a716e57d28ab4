#!/usr/bin/env bash
# The cost of polling through kestrava-cli status --watch against kestrava-sim on a pty
# paced at a real baud rate, beside the floor: bench_bare_reader, a poller with nothing but
# the line, on a simulator of its own with the same modules and baud rate. For each: CPU
# of one core, wake-ups (context switches) and system calls per transaction; then the
# program's figures as a ratio to the floor's. Run by hand, not as a test.
#   bench/cli_poll_cost.sh [BUILD_DIR] [BAUD] [SECONDS]   (defaults: build 4800 60)
# Needs strace for the system call counts (skipped without it).
set -euo pipefail
build=${1:-build}
baud=${2:-4800}
seconds=${3:-60}
modules=20
per_cycle=$((modules + 2))  # the system, the modules and the bypass
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/poll_measure.sh"

start_sim cli
"$build/cli/kestrava-cli" status --port "$sim_pty" --baud "$baud" --watch >"$work/cli.out" 2>&1 &
pids+=($!)
cli_pid=$!
sleep 10  # probing and the first cycles, which also identify every unit

echo "baud $baud, $modules modules, $seconds s each:"
floor &
floor_job=$!
measure kestrava-cli "$cli_pid" "$work/cli.out" '^Система '
wait "$floor_job"
ratio kestrava-cli bare-reader
