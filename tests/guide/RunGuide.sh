#!/usr/bin/env bash
# RunGuide.sh SOURCE WORK
#
# Runs the commands of the authors' guide (docs/authors.md), then those of the README's
# section for authors, as an author types them: every ```sh block, in order, each file's
# blocks as one shell session that stops at the first command that fails. The guide's
# placeholders become folders of WORK: <framework source> is SOURCE, <framework build> a
# build folder kept from run to run (so that a second run builds only what changed), and
# <prefix> a prefix made anew for each run, which both installs share. Each session starts
# in a new empty folder, with a HOME of its own and none of the test suite's Wine settings,
# so that it sees what an author's shell holds and nothing of the user's is read or
# written.
set -euo pipefail

source_dir="$(cd "$1" && pwd)"
work="$(mkdir -p "$2" && cd "$2" && pwd)"
prefix="$work/prefix"
framework_build="$work/framework-build"

# The ```sh blocks of a markdown text, from its first line matching FROM up to the next
# heading of the same level (or the end), each preceded by a line that says where it is.
sh_blocks() {  # file from-regex
  awk -v from="$2" -v file="$1" '
    !started && $0 ~ from { started = 1; level = match($0, /[^#]/) - 1; next }
    !started { next }
    !fenced && /^#+ / && match($0, /[^#]/) - 1 <= level { exit }
    !fenced && /^```sh$/ { fenced = 1; shell = 1; printf "echo \"==> %s, line %d\"\n", file, NR + 1; next }
    !fenced && /^```/ { fenced = 1; next }
    fenced && /^```$/ { fenced = 0; shell = 0; next }
    shell { print }
  ' "$1"
}

placeholders() {
  sed -e "s|<framework source>|$source_dir|g" -e "s|<framework build>|$framework_build|g" -e "s|<prefix>|$prefix|g"
}

run_session() {  # name file from-regex
  local script="$work/$1.sh" folder="$work/$1"
  sh_blocks "$2" "$3" | placeholders >"$script"
  grep -q '^echo "==> ' "$script" || { echo "$2 holds no sh block after \"$3\"" >&2; exit 1; }
  rm -rf "$folder" && mkdir -p "$folder/home"
  echo "==> running the commands of $2 in $folder"
  (cd "$folder" && env -u WINEPREFIX -u WINEDEBUG -u WINEDLLOVERRIDES HOME="$folder/home" bash -euo pipefail -x "$script") \
    || { echo "FAILED: a command of $2 failed (the last one above; the script is $script)" >&2; stop_wine "$folder"; exit 1; }
  stop_wine "$folder"
}

# A command run by hand under Wine starts a server for the session's own prefix, ~/.wine;
# it ends with the session, so that nothing holds the test's output open.
stop_wine() {  # folder
  local wineserver
  wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
  [ -d "$1/home/.wine" ] && [ -x "$wineserver" ] && WINEPREFIX="$1/home/.wine" "$wineserver" -k 2>/dev/null || true
}

rm -rf "$prefix"
run_session guide "$source_dir/docs/authors.md" '^# '
run_session readme "$source_dir/README.md" '^## For plug-in authors'
echo "==> every command of the guide and of the README's section for authors ran"
