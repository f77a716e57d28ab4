#!/usr/bin/env bash
# The desktop program against the built-in power-system simulator.
#
#   ./demo.sh                 build, start the simulator and the program, which connects to
#                             it at once (--connect)
#   ./demo.sh --port NAME     build and start the program for a real system on port NAME
#   ./demo.sh --xvfb          the same on a virtual screen (no display needed), e.g. for a
#                             screenshot: the program runs until it is closed or killed
#   ./demo.sh --unpaced       the simulator answers as fast as the terminal carries bytes
#                             instead of at 4800 baud (hundreds of poll cycles a second)
#
# The simulator runs a system of six inverter modules with the static bypass switch, live
# measurements and event logs that grow while it runs, paced as a 4800 baud two-wire line
# carries requests and replies; its terminal is linked to build/demo/kestrava-sim, which
# the connection dialog offers as its port name. The simulator stops when the program
# ends. The simulator's output goes to build/demo/sim.log.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
}

port=""
xvfb=0
pacing=(--baud 4800 --half-duplex)
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "demo: --port needs a port name" >&2; exit 2; }
      port="$2"; shift 2 ;;
    --port=*)
      port="${1#--port=}"
      [ -n "$port" ] || { echo "demo: --port needs a port name" >&2; exit 2; }
      shift ;;
    --xvfb) xvfb=1; shift ;;
    --unpaced) pacing=(); shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "demo: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done

if [ "$xvfb" -eq 1 ] && [ -z "${KESTRAVA_DEMO_IN_XVFB:-}" ]; then
  ./setup.sh
  args=()
  [ -n "$port" ] && args+=(--port "$port")
  [ "${#pacing[@]}" -eq 0 ] && args+=(--unpaced)
  export KESTRAVA_DEMO_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "${args[@]}"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
demo: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop
program has nowhere to show its window. Run it from a desktop session, or on a virtual
screen with one of:
    ./demo.sh --xvfb
    xvfb-run -a ./demo.sh
MSG
  exit 3
fi

./setup.sh
jobs=$(nproc)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build -j "$jobs" --target kestrava kestrava-sim

if [ -n "$port" ]; then
  exec build/ui/kestrava --port "$port"
fi

demo_dir="$PWD/build/demo"
link="$demo_dir/kestrava-sim"
mkdir -p "$demo_dir"
rm -f "$link"

sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$link"
}
trap stop_sim EXIT
trap 'exit 130' INT TERM

# The simulator reads control commands on its standard input; the demo gives it none.
build/sim/kestrava-sim --link "$link" --modules 6 --event-interval 4000 "${pacing[@]}" \
  </dev/null >"$demo_dir/sim.log" 2>&1 &
sim_pid=$!

for _ in $(seq 1 100); do
  [ -e "$link" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "demo: the simulator did not start:" >&2; cat "$demo_dir/sim.log" >&2; exit 1; }
  sleep 0.1
done
[ -e "$link" ] || { echo "demo: the simulator's terminal did not appear at $link" >&2; exit 1; }

echo "demo: simulator on $link; the program connects to it at start"
build/ui/kestrava --port "$link" --connect
