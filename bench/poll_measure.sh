# Sourced by bench/cli_poll_cost.sh and bench/desktop_cpu.sh: starting a paced simulator
# and measuring what polling costs a process. Expects $build, $baud, $modules, $seconds,
# $per_cycle, $work and the array pids (killed by the caller's cleanup).

# start_sim NAME: starts a paced simulator (or one with the extra options given) and
# sets sim_pty to its terminal.
start_sim() {
  local name=$1
  shift
  "$build/sim/kestrava-sim" --modules "$modules" --baud "$baud" "$@" </dev/null >"$work/$name.sim" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/$name.sim" ] && break; sleep 0.1; done
  sim_pty=$(head -1 "$work/$name.sim")
}

# measure NAME PID [OUTPUT PATTERN]: over $seconds, the CPU, context switches and cycles
# (lines of OUTPUT matching PATTERN) of PID; then system calls per request from a traced
# window of 20 s. Without OUTPUT the transactions are counted from the traced window's
# requests (needs strace). Prints a line of figures and writes "cpu_percent
# switches_per_tx syscalls_per_tx" to $work/NAME.figures.
measure() {
  local name=$1 pid=$2 out=${3:-} pattern=${4:-}
  local ticks cpu0 cpu1 sw0 sw1 cy0=0 cy1=0 t0 t1 per_tx="nan" requests=0 calls traced=20
  ticks=$(getconf CLK_TCK)
  cpu() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }
  switches() { cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}'; }
  cycles() { if [ -n "$out" ]; then grep -c "$pattern" "$out" || true; else echo 0; fi; }
  cpu0=$(cpu); sw0=$(switches); cy0=$(cycles); t0=$(date +%s.%N)
  sleep "$seconds"
  cpu1=$(cpu); sw1=$(switches); cy1=$(cycles); t1=$(date +%s.%N)
  if command -v strace >/dev/null; then
    timeout "$traced" strace -f -qq -o "$work/$name.trace" -p "$pid" 2>/dev/null || true
    requests=$(grep -c 'write([0-9]*, "\\357\\17' "$work/$name.trace" || true)
    calls=$(grep -vc -e 'resumed>' -e '+++' -e '---' "$work/$name.trace" || true)
    [ "$requests" -gt 0 ] && per_tx=$(awk -v c="$calls" -v r="$requests" 'BEGIN {printf "%.1f", c / r}')
  fi
  awk -v c0="$cpu0" -v c1="$cpu1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v s0="$sw0" -v s1="$sw1" \
      -v y0="$cy0" -v y1="$cy1" -v pc="$per_cycle" -v calls="$per_tx" -v name="$name" -v figures="$work/$name.figures" \
      -v requests="$requests" -v traced="$traced" -v counted="${out:+1}" 'BEGIN {
    elapsed = t1 - t0;
    tx = counted ? (y1 - y0) * pc : requests * elapsed / traced;
    cpu = 100 * (c1 - c0) / hz / elapsed; sw = (tx > 0) ? (s1 - s0) / tx : 0;
    printf "%.3f %.1f %s\n", cpu, sw, calls > figures;
    printf "%-13s CPU %.2f %% of one core, %.1f transactions per s, %.1f context switches and %s system calls per transaction\n",
           name, cpu, tx / elapsed, sw, calls;
  }'
}

# ratio PROGRAM FLOOR: the program's figures against the floor's.
ratio() {
  local a b c d e f
  read -r a c e <"$work/$1.figures"
  read -r b d f <"$work/$2.figures"
  awk -v a="$a" -v b="$b" -v c="$c" -v d="$d" -v e="$e" -v f="$f" -v name="$1" 'BEGIN {
    calls = (f + 0 > 0 && e != "nan") ? sprintf("%.1f", e / f) : "n/a";
    printf "%s to the floor: CPU %.1f, context switches %.1f, system calls %s\n", name, (b > 0) ? a / b : 0, (d > 0) ? c / d : 0, calls;
  }'
}

# floor: bench_bare_reader on a simulator of its own, measured as "bare-reader"; both
# are stopped at the end, since it may run in the background (a subshell of its own).
floor() {
  local first=${#pids[@]}
  start_sim bare
  "$build/bench/bench_bare_reader" "$sim_pty" "$baud" "$modules" >"$work/bare.out" 2>&1 &
  pids+=($!)
  local bare_pid=$!
  sleep 5
  measure bare-reader "$bare_pid" "$work/bare.out" '^cycle$'
  kill "${pids[@]:$first}" 2>/dev/null || true
}
