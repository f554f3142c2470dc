#!/usr/bin/env bash
# The build stamp (the date card's date and time, and --version's note of where they came
# from), made by scenes/build_stamp.cmake for a scratch git checkout with commits at known
# times: first the stamp's choice, run as the build runs it; then as builds make it, with
# tests/scenes/stamp_probe (the show's stamp rules, a library and a program that prints the
# stamp): a second build of an unchanged tree compiles and links nothing; a commit, a changed
# tracked file and SOURCE_DATE_EPOCH change the stamp; two build folders of one commit have the
# same stamp; without git the stamp is the configure time, kept by later builds.
#   build_stamp_test.sh <source folder> <work folder>
set -euo pipefail
src=$1
work=$2
command -v git >/dev/null || { echo "git not found: the stamp's checkout cases are skipped"; exit 77; }
unset SOURCE_DATE_EPOCH
rm -rf "$work"
mkdir -p "$work/tree"
tree=$work/tree
fail() { echo "FAIL: $*" >&2; exit 1; }
g() { git -C "$tree" -c user.name=stamp -c user.email=stamp@example.org -c commit.gpgsign=false "$@"; }
commit_at() {  # <epoch> <poem's text>
  echo "$2" > "$tree/poem.txt"
  g add poem.txt
  GIT_COMMITTER_DATE="@$1 +0000" GIT_AUTHOR_DATE="@$1 +0000" g commit -q -m "$2"
}
g init -q
commit_at 1793999133 first  # 6 November 2026, 21:05:33 UTC
h1=$(g log -1 --format=%h)

# ---- the choice, in script mode: "date time|source" for a tree (and the environment given) ----
stamp() {  # <tree> [VAR=value...]
  local dir=$1
  shift
  rm -f "$work/stamp.cpp"
  env "$@" cmake -DOUT="$work/stamp.cpp" -DTREE="$dir" -DGIT="$(command -v git)" \
    -DCONFIGURE_EPOCH=1600000000 -P "$src/scenes/build_stamp.cmake" || return 1
  sed -n 's/^const char build_\(date\|time\|source\)\[\] = "\(.*\)";$/\2/p' "$work/stamp.cpp" |
    { read -r d; read -r t; read -r s || true; echo "$d $t|$s"; }
}
expect() {  # <what> <expected> <got>
  [ "$3" = "$2" ] || fail "$1: expected '$2', got '$3'"
}
mkdir -p "$tree/inner" "$work/plain"
expect "a clean checkout" "Nov  6 2026 21:05:33|date du commit $h1" "$(stamp "$tree")"
expect "SOURCE_DATE_EPOCH first" "Nov 14 2023 22:13:20|SOURCE_DATE_EPOCH" \
  "$(stamp "$tree" SOURCE_DATE_EPOCH=1700000000)"
# A folder inside a checkout but not its top, as a tree that git archive unpacked there.
expect "a folder inside a checkout" "Sep 13 2020 12:26:40|date de configuration" "$(stamp "$tree/inner")"
expect "no checkout" "Sep 13 2020 12:26:40|date de configuration" "$(stamp "$work/plain")"
echo "a track of one's own" > "$tree/untracked.wav"
expect "an untracked file" "Nov  6 2026 21:05:33|date du commit $h1" "$(stamp "$tree")"
rm "$tree/untracked.wav"
echo "changed" >> "$tree/poem.txt"
expect "a changed tracked file" "Nov  6 2026 21:05:33|date du commit $h1, arbre modifie depuis" \
  "$(stamp "$tree")"
g checkout -q poem.txt
if out=$(stamp "$tree" SOURCE_DATE_EPOCH=yesterday 2>&1); then
  fail "a SOURCE_DATE_EPOCH that is no number was taken: $out"
fi
grep -q "SOURCE_DATE_EPOCH is not a number of seconds: 'yesterday'" <<<"$out" ||
  fail "a SOURCE_DATE_EPOCH that is no number: $out"

# ---- as builds make it ----
configure() {  # <build folder> <tree> [VAR=value...]
  local b=$1 t=$2
  shift 2
  env "$@" cmake -S "$src/tests/scenes/stamp_probe" -B "$b" -DDEMO_SOURCE="$src" -DTREE="$t" \
    >/dev/null
}
# Builds; fails when the build did or did not compile and link as expected.
build() {  # <build folder> <links|links nothing> [VAR=value...]
  local b=$1 expected=$2
  shift 2
  local before out
  before=$(stat -c %y "$b/stamp_probe" 2>/dev/null || echo none)
  out=$(env "$@" cmake --build "$b" 2>&1) || fail "the build failed: $out"
  local linked=no
  if grep -q 'Linking' <<<"$out" || [ "$(stat -c %y "$b/stamp_probe")" != "$before" ]; then
    linked=yes
  fi
  case "$expected:$linked" in
    links:yes | "links nothing:no") ;;
    links:no) fail "the stamp changed but the program was not linked again: $out" ;;
    *) fail "nothing changed but the build compiled or linked: $out" ;;
  esac
}
configure "$work/a" "$tree"
build "$work/a" links
expect "the first build" "Nov  6 2026 21:05:33|date du commit $h1" "$("$work/a/stamp_probe")"
build "$work/a" "links nothing"
build "$work/a" "links nothing"
build "$work/a" links SOURCE_DATE_EPOCH=1700000000
expect "a build with SOURCE_DATE_EPOCH" "Nov 14 2023 22:13:20|SOURCE_DATE_EPOCH" \
  "$("$work/a/stamp_probe")"
build "$work/a" "links nothing" SOURCE_DATE_EPOCH=1700000000
build "$work/a" links
expect "SOURCE_DATE_EPOCH gone" "Nov  6 2026 21:05:33|date du commit $h1" "$("$work/a/stamp_probe")"
commit_at 1794000000 second
h2=$(g log -1 --format=%h)
build "$work/a" links
expect "a new commit" "Nov  6 2026 21:20:00|date du commit $h2" "$("$work/a/stamp_probe")"
build "$work/a" "links nothing"
# Another build folder of the same commit, configured later: the same stamp, byte for byte.
configure "$work/b" "$tree"
build "$work/b" links
cmp "$work/a/build_stamp.cpp" "$work/b/build_stamp.cpp" ||
  fail "two build folders of one commit differ: $(cat "$work/a/build_stamp.cpp" "$work/b/build_stamp.cpp")"
# No checkout: the time of the first configure (here given by SOURCE_DATE_EPOCH, which
# string(TIMESTAMP) honours), kept by the builds and configures after it.
configure "$work/c" "$work/plain" SOURCE_DATE_EPOCH=1600000000
build "$work/c" links
configure "$work/c" "$work/plain"
build "$work/c" "links nothing"
expect "no checkout" "Sep 13 2020 12:26:40|date de configuration" "$("$work/c/stamp_probe")"
echo "build stamp: every case as expected"
