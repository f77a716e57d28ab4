#!/usr/bin/env bash
# Soak: the program's core (kestrava-cli status --watch) against kestrava-sim with every
# line fault injected, for DURATION seconds; then the faults stop and the link must
# recover. Not part of the test suite: run it by hand or from a long CI job.
#
#   tests/soak/soak.sh DURATION [BUILD_DIR]
#
# Rates come from the environment (defaults in brackets): SOAK_DROP [0.05],
# SOAK_CORRUPT [0.05], SOAK_SPLIT [0.10], SOAK_NOISE [0.05] (its noise carries false
# sync bytes 0xEF), SOAK_DELAY [0.01] with SOAK_DELAY_MS [700], SOAK_FOREIGN [0.01].
# Fails (exit 1) on a crash, a poll cycle that stops for SOAK_STALL seconds [60], a link
# that does not come back to "Соединен" within 120 s once the faults stop, or resident
# memory of the tool that grows by more than SOAK_RSS_GROWTH_KB [16384].
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: tests/soak/soak.sh DURATION [BUILD_DIR]" >&2
  exit 2
fi
duration=$1
build=${2:-build}
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
sim="$build/sim/kestrava-sim"
cli="$build/cli/kestrava-cli"
for program in "$sim" "$cli"; do
  [ -x "$program" ] || { echo "soak: $program is not built" >&2; exit 2; }
done
stall=${SOAK_STALL:-60}
growthLimit=${SOAK_RSS_GROWTH_KB:-16384}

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

fail() {
  echo "soak: FAILED: $*" >&2
  echo "--- kestrava-cli stderr:" >&2; tail -n 20 "$work/cli.err" >&2 || true
  echo "--- kestrava-sim stderr:" >&2; tail -n 20 "$work/sim.err" >&2 || true
  exit 1
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
cycles() { wc -l < "$work/cli.out"; }
last_state() { tail -n 1 "$work/cli.out" | grep -o '"state": "[^"]*"' | head -n 1 | sed 's/"state": "\(.*\)"/\1/'; }
# Sends one control line to the simulator and prints its answer.
control() {
  local before
  before=$(wc -l < "$work/sim.out")
  echo "$1" >&3
  for _ in $(seq 100); do
    [ "$(wc -l < "$work/sim.out")" -gt "$before" ] && break
    sleep 0.1
  done
  tail -n 1 "$work/sim.out"
}

mkfifo "$work/control"
"$sim" --modules 6 --seed 7 --link "$work/line" \
  --drop "${SOAK_DROP:-0.05}" --corrupt "${SOAK_CORRUPT:-0.05}" --split "${SOAK_SPLIT:-0.10}" \
  --noise "${SOAK_NOISE:-0.05}" --noise-sync --delay "${SOAK_DELAY:-0.01}" --delay-ms "${SOAK_DELAY_MS:-700}" \
  --foreign "${SOAK_FOREIGN:-0.01}" <"$work/control" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/control"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || fail "the simulator did not start"

"$cli" status --port "$work/line" --timeout 500 --watch --json >"$work/cli.out" 2>"$work/cli.err" &
cli_pid=$!

echo "soak: ${duration} s of faults: drop ${SOAK_DROP:-0.05} corrupt ${SOAK_CORRUPT:-0.05} split ${SOAK_SPLIT:-0.10}" \
  "noise ${SOAK_NOISE:-0.05} (with 0xEF) delay ${SOAK_DELAY:-0.01} (${SOAK_DELAY_MS:-700} ms) foreign ${SOAK_FOREIGN:-0.01}"
start=$(date +%s)
rss_start=""
rss_sim_start=""
last_count=0
last_progress=$start
now=$start
while [ $((now - start)) -lt "$duration" ]; do
  sleep 5
  now=$(date +%s)
  kill -0 "$cli_pid" 2>/dev/null || fail "kestrava-cli ended during the soak"
  kill -0 "$sim_pid" 2>/dev/null || fail "kestrava-sim ended during the soak"
  count=$(cycles)
  if [ "$count" -gt "$last_count" ]; then
    last_count=$count
    last_progress=$now
  elif [ $((now - last_progress)) -ge "$stall" ]; then
    fail "no poll cycle completed for $((now - last_progress)) s"
  fi
  # Memory is taken once the link is up and the lists are full.
  if [ -z "$rss_start" ] && [ "$count" -ge 3 ]; then
    rss_start=$(rss_kb "$cli_pid")
    rss_sim_start=$(rss_kb "$sim_pid")
  fi
done
[ -n "$rss_start" ] || fail "the poll cycle never completed three cycles"
rss_end=$(rss_kb "$cli_pid")
rss_sim_end=$(rss_kb "$sim_pid")
faulty_cycles=$(cycles)
faults=$(control "show")

# The faults stop: the link must be back at "Соединен" within two minutes.
for fault in drop corrupt delay split foreign noise; do
  [ "$(control "rate $fault 0")" = "ok" ] || fail "the simulator refused to stop fault $fault"
done
recovered=""
recover_start=$(date +%s)
while [ $(($(date +%s) - recover_start)) -lt 120 ]; do
  sleep 2
  kill -0 "$cli_pid" 2>/dev/null || fail "kestrava-cli ended while the link recovered"
  if [ "$(last_state)" = "Соединен" ]; then
    recovered=$(($(date +%s) - recover_start))
    break
  fi
done
[ -n "$recovered" ] || fail "the link did not recover once the faults stopped (last state: $(last_state))"

kill -INT "$cli_pid"
cli_status=0
wait "$cli_pid" || cli_status=$?
cli_pid=""
echo "quit" >&3
exec 3>&-
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=""
[ "$cli_status" -eq 0 ] || fail "kestrava-cli ended with status $cli_status"
[ "$sim_status" -eq 0 ] || fail "kestrava-sim ended with status $sim_status"

echo "soak: poll cycles completed under faults: $faulty_cycles (all: $(cycles))"
echo "soak: simulator, under faults: ${faults#ok }"
echo "soak: simulator, at its end: $(tail -n 1 "$work/sim.err" | sed 's/^kestrava-sim: //')"
echo "soak: link states at the end of each cycle:"
grep -o '"state": "[^"]*"' "$work/cli.out" | sed 's/"state": //' | sort | uniq -c | sed 's/^/soak:   /'
echo "soak: link back at \"Соединен\" ${recovered} s after the faults stopped"
echo "soak: resident memory of kestrava-cli: ${rss_start} kB at the start, ${rss_end} kB at the end"
echo "soak: resident memory of kestrava-sim: ${rss_sim_start} kB at the start, ${rss_sim_end} kB at the end"
[ $((rss_end - rss_start)) -le "$growthLimit" ] || fail "kestrava-cli grew by $((rss_end - rss_start)) kB"
echo "soak: passed"
