#!/usr/bin/env bash
# Soak: the program's core (kestrava-soak: the poll cycle, a log window tracing, a
# parameter read-set-read loop and module information reads) against kestrava-sim with
# every line fault injected, for DURATION seconds; then the faults stop, and the link
# must come back to "Соединен" and every loop must complete again. Not part of the test
# suite: run it by hand or from a long CI job.
#
#   tests/soak/soak.sh DURATION [BUILD_DIR]
#
# Rates come from the environment (defaults in brackets): SOAK_DROP [0.05],
# SOAK_CORRUPT [0.05], SOAK_SPLIT [0.10], SOAK_NOISE [0.05] (its noise carries false
# sync bytes 0xEF), SOAK_DELAY [0.01] with SOAK_DELAY_MS [700], SOAK_FOREIGN [0.01];
# SOAK_BAUD [0] paces the simulator's replies at that line speed (0: as fast as the pty).
# Fails (exit 1) on a crash, a hang (no line of figures for SOAK_STALL + SOAK_REPORT
# seconds), any failure the driver finds (a window busy for SOAK_BUSY seconds [60], a
# poll cycle that stops for SOAK_STALL seconds [60], a completed parameter set that the
# following read contradicts), a link that does not come back to "Соединен" with every
# loop completing again within SOAK_RECOVER seconds [180] once the faults stop, or
# resident memory of the driver that grows after the warm-up (SOAK_WARMUP seconds
# [min(120, DURATION/3)]) by more than SOAK_RSS_GROWTH_KB [16384]. Figures arrive every
# SOAK_REPORT seconds [10]; module information is read every SOAK_INFO seconds [15],
# a parameter set every SOAK_PARAMETER seconds [5]. With SOAK_KEEP set to a folder, the
# driver's lines of figures and both programs' messages are kept there at the end.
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
driver="$build/tests/soak/kestrava-soak"
for program in "$sim" "$driver"; do
  [ -x "$program" ] || { echo "soak: $program is not built" >&2; exit 2; }
done
stall=${SOAK_STALL:-60}
busy=${SOAK_BUSY:-60}
report=${SOAK_REPORT:-10}
recover=${SOAK_RECOVER:-180}
warmup=${SOAK_WARMUP:-$(( duration / 3 < 120 ? duration / 3 : 120 ))}
growthLimit=${SOAK_RSS_GROWTH_KB:-16384}

work=$(mktemp -d)
sim_pid=""
driver_pid=""
cleanup() {
  [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${SOAK_KEEP:-}" ]; then
    mkdir -p "$SOAK_KEEP"
    cp "$work"/driver.out "$work"/driver.err "$work"/sim.out "$work"/sim.err "$SOAK_KEEP"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "soak: FAILED: $*" >&2
  echo "--- kestrava-soak, last lines:" >&2; tail -n 3 "$work/driver.out" >&2 || true
  echo "--- kestrava-soak stderr:" >&2; tail -n 20 "$work/driver.err" >&2 || true
  echo "--- kestrava-sim stderr:" >&2; tail -n 20 "$work/sim.err" >&2 || true
  exit 1
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
lines() { wc -l < "$work/driver.out"; }
# The value of KEY in the driver's last line of figures: a number, a "text" or a flat
# {object}.
field() {
  tail -n 1 "$work/driver.out" | grep -oE "\"$1\":(\\{[^}]*\\}|\"[^\"]*\"|[0-9]+)" | sed -n "1s/^\"$1\"://p"
}
completed() { field "$1" | grep -oE '"completed":[0-9]+' | grep -oE '[0-9]+' || echo 0; }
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
# Checks that both programs still run and that the driver still reports.
check_alive() {
  kill -0 "$driver_pid" 2>/dev/null || fail "kestrava-soak ended during the soak"
  kill -0 "$sim_pid" 2>/dev/null || fail "kestrava-sim ended during the soak"
  local now count
  now=$(date +%s)
  count=$(lines)
  if [ "$count" -gt "$last_lines" ]; then
    last_lines=$count
    last_line_at=$now
  elif [ $((now - last_line_at)) -ge $((stall + report)) ]; then
    fail "kestrava-soak printed no figures for $((now - last_line_at)) s"
  fi
}
# Samples both programs' resident memory once a minute.
sample_rss() {
  local now
  now=$(date +%s)
  if [ $((now - last_sample)) -ge 60 ]; then
    last_sample=$now
    echo "soak: $((now - start)) s: kestrava-soak $(rss_kb "$driver_pid") kB, kestrava-sim $(rss_kb "$sim_pid") kB," \
      "cycles $(field cycles), link $(field state)"
  fi
}

mkfifo "$work/control"
"$sim" --modules 6 --seed 7 --link "$work/line" --baud "${SOAK_BAUD:-0}" \
  --drop "${SOAK_DROP:-0.05}" --corrupt "${SOAK_CORRUPT:-0.05}" --split "${SOAK_SPLIT:-0.10}" \
  --noise "${SOAK_NOISE:-0.05}" --noise-sync --delay "${SOAK_DELAY:-0.01}" --delay-ms "${SOAK_DELAY_MS:-700}" \
  --foreign "${SOAK_FOREIGN:-0.01}" <"$work/control" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/control"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || fail "the simulator did not start"

# The driver runs until it is interrupted at the end; its own limit only guards against
# a script that went away.
"$driver" --port "$work/line" --timeout 500 --duration $((duration + recover + 600)) --report "$report" \
  --stall "$stall" --busy-limit "$busy" --info-every "${SOAK_INFO:-15}" --parameter-every "${SOAK_PARAMETER:-5}" \
  >"$work/driver.out" 2>"$work/driver.err" &
driver_pid=$!

echo "soak: ${duration} s of faults: drop ${SOAK_DROP:-0.05} corrupt ${SOAK_CORRUPT:-0.05} split ${SOAK_SPLIT:-0.10}" \
  "noise ${SOAK_NOISE:-0.05} (with 0xEF) delay ${SOAK_DELAY:-0.01} (${SOAK_DELAY_MS:-700} ms) foreign ${SOAK_FOREIGN:-0.01}," \
  "line paced at ${SOAK_BAUD:-0} baud (0: not paced)"
start=$(date +%s)
last_lines=0
last_line_at=$start
last_sample=$start
rss_start=""
rss_sim_start=""
while [ $(($(date +%s) - start)) -lt "$duration" ]; do
  sleep 5
  check_alive
  sample_rss
  if [ -z "$rss_start" ] && [ $(($(date +%s) - start)) -ge "$warmup" ]; then
    rss_start=$(rss_kb "$driver_pid")
    rss_sim_start=$(rss_kb "$sim_pid")
    echo "soak: after the warm-up of $warmup s: kestrava-soak $rss_start kB, kestrava-sim $rss_sim_start kB"
  fi
done
[ -n "$rss_start" ] || fail "the run ended before its warm-up"
rss_end=$(rss_kb "$driver_pid")
rss_sim_end=$(rss_kb "$sim_pid")
[ "$(field cycles)" -ge 3 ] 2>/dev/null || fail "the poll cycle never completed three cycles"
under_faults=$(tail -n 1 "$work/driver.out")
faults=$(control "show")

# The faults stop: the link must be back at "Соединен" and every loop must complete
# again (counted from the first line of figures after the stop).
for fault in drop corrupt delay split foreign noise; do
  [ "$(control "rate $fault 0")" = "ok" ] || fail "the simulator refused to stop fault $fault"
done
stopped_at=$(date +%s)
stopped_lines=$(lines)
recovered=""
baseline=""
while [ $(($(date +%s) - stopped_at)) -lt "$recover" ]; do
  sleep 2
  check_alive
  [ "$(lines)" -gt "$stopped_lines" ] || continue
  if [ -z "$baseline" ]; then
    baseline="$(completed parameter_set) $(completed info) $(completed log_read) $(field sets_confirmed)"
    continue
  fi
  read -r sets infos logs confirmed <<<"$baseline"
  if [ "$(field state)" = '"Соединен"' ] && [ "$(completed parameter_set)" -gt "$sets" ] &&
     [ "$(completed info)" -gt "$infos" ] && [ "$(completed log_read)" -gt "$logs" ] &&
     [ "$(field sets_confirmed)" -gt "$confirmed" ]; then
    recovered=$(($(date +%s) - stopped_at))
    break
  fi
done
[ -n "$recovered" ] || fail "the link and the loops did not recover within $recover s once the faults stopped" \
  "(last figures: $(tail -n 1 "$work/driver.out"))"

kill -INT "$driver_pid"
driver_status=0
wait "$driver_pid" || driver_status=$?
driver_pid=""
echo "quit" >&3
exec 3>&-
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=""
[ "$driver_status" -eq 0 ] || fail "kestrava-soak ended with status $driver_status"
[ "$sim_status" -eq 0 ] || fail "kestrava-sim ended with status $sim_status"
grep -q '"verdict":"pass"' <(tail -n 1 "$work/driver.out") || fail "kestrava-soak did not pass"

echo "soak: figures at the end of the faults: $under_faults"
echo "soak: summary of kestrava-soak: $(tail -n 1 "$work/driver.out")"
echo "soak: simulator, under faults: ${faults#ok }"
echo "soak: simulator, at its end: $(tail -n 1 "$work/sim.err" | sed 's/^kestrava-sim: //')"
echo "soak: link back at \"Соединен\" with every loop completing ${recovered} s after the faults stopped"
echo "soak: resident memory of kestrava-soak: ${rss_start} kB after the warm-up, ${rss_end} kB at the end of the faults"
echo "soak: resident memory of kestrava-sim: ${rss_sim_start} kB after the warm-up, ${rss_sim_end} kB at the end of the faults"
[ $((rss_end - rss_start)) -le "$growthLimit" ] || fail "kestrava-soak grew by $((rss_end - rss_start)) kB"
echo "soak: passed"
