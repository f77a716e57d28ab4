#!/usr/bin/env bash
# Checks that every include of the project's own sources points down the tree's order of
# folders: a file may include a file of its own folder or of a folder on a lower level,
# never one on its own level or higher. Prints each include that does not, as
# "file:line: ...", and exits 1; exits 0 when there is none. Reads the files git tracks
# (every file below the top folder when it is not a checkout); takes about a second.
#
# The levels, lowest first. A folder that is to include another on its level moves a
# level up here, so that the order stays one that the CMake link order can follow.
# app      the shared helpers: string table, formats, code page 1251, module names
# link     the serial link
# monitor  the main window's logic and the poll cycle
# trend access eventlog service update   the subsystems on the monitor
# params   the parameter bars (on the password access)
# startup  the composition root: one run of the program over every subsystem
# sim cli nut ui   the programs
# tests    the tests and their support (tests/support: the child processes, the simulator fixture)
# bench fuzz   the benchmarks and fuzz targets (they use the tests' fakes)
set -euo pipefail
cd "$(dirname "$0")/.."

levels='
app 0
link 1
monitor 2
trend 3
access 3
eventlog 3
service 3
update 3
params 4
startup 5
sim 6
cli 6
nut 6
ui 6
tests 7
bench 8
fuzz 8
'

list=$(mktemp)
trap 'rm -f "$list"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cc' >"$list"
else
  find . -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print |
    sed 's#^\./##' >"$list"
fi

# The files that exist, then every source: each quoted (or angled) include is resolved as
# the compiler would find it: beside the including file, then (in tests, benchmarks and
# fuzz targets) below tests/ and in a test folder, then from the top folder. An include
# that resolves to no file of the tree (a system header, a generated file) is not ours.
if ! xargs -a "$list" -d '\n' awk -v levels="$levels" -v listfile="$list" '
  function folder(path) { sub(/\/.*/, "", path); return path }
  function normal(path,    parts, n, i, out, k, stack) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      stack[++k] = parts[i]
    }
    out = ""
    for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") stack[i]
    return out
  }
  function resolve(from, name,    dir, candidate, test) {
    dir = from
    if (dir ~ /\//) sub(/\/[^\/]*$/, "", dir); else dir = "."
    candidate = normal(dir "/" name)
    if (candidate in exists) return candidate
    if (folder(from) ~ /^(tests|bench|fuzz)$/) {
      candidate = normal("tests/" name)
      if (candidate in exists) return candidate
      for (test in testFolders) {
        candidate = normal("tests/" test "/" name)
        if (candidate in exists) return candidate
      }
    }
    candidate = normal(name)
    if (candidate in exists) return candidate
    return ""
  }
  BEGIN {
    n = split(levels, lines, "\n")
    for (i = 1; i <= n; i++) if (split(lines[i], f, " ") == 2) level[f[1]] = f[2] + 0
    while ((getline path < listfile) > 0) {
      exists[path] = 1
      if (path ~ /^tests\/[^\/]+\//) { t = path; sub(/^tests\//, "", t); sub(/\/.*/, "", t); testFolders[t] = 1 }
    }
    bad = 0
  }
  FNR == 1 {
    own = folder(FILENAME)
    if (FILENAME !~ /\// ) own = ""
    if (own != "" && !(own in level)) {
      printf "%s:1: the folder %s has no level in tools/check-includes.sh\n", FILENAME, own
      bad = 1
    }
  }
  /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    line = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", line)
    sub(/[">].*$/, "", line)
    target = resolve(FILENAME, line)
    if (target == "" || own == "" || !(own in level)) next
    other = folder(target)
    if (other == own || !(other in level)) next
    if (level[other] >= level[own]) {
      printf "%s:%d: includes \"%s\" (%s, level %d) from %s (level %d): an include must point to a lower level\n",
             FILENAME, FNR, line, other, level[other], own, level[own]
      bad = 1
    }
  }
  END { exit bad }
'; then
  exit 1
fi
