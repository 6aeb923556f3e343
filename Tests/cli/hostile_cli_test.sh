#!/usr/bin/env bash
# vtl against hostile and careless input: bad option values, odd index
# files, roots that do not exist or are typed with a trailing slash, output
# that cannot be written, and names that would drive a terminal. Every
# refusal must leave the previous index file as it was.
# Usage: hostile_cli_test.sh VTL
set -u
VTL=${1:?usage: hostile_cli_test.sh path/to/vtl}
case $VTL in /*) ;; *) VTL=$PWD/$VTL ;; esac  # some checks run in other folders
export LC_ALL=C

. "$(dirname "$0")/checks.sh" hostile
T=$work/tree
DB=$work/db/index.vtl

# expect_match NAME GLOB GOT
expect_match() {
  # shellcheck disable=SC2053
  [[ "$3" == $2 ]] || { fail "$1"; printf '  want: %s\n  got:  %s\n' "$2" "$3" >&2; }
}

# A hang (a FIFO read without a writer) becomes exit 124 and a failed check.
run() { timeout 60 "$VTL" "$@"; }

mkdir -p "$T/Docs" "$T/src" "$work/db" "$work/other"
: > "$T/Docs/readme.txt"
: > "$T/src/main.c"
run index --db "$DB" "$T" > /dev/null || { echo "FAIL: vtl index" >&2; exit 1; }
cp "$DB" "$work/good.vtl"
good_count=$(run search --db "$DB" --count '')

# ---- Hostile command lines: option x bad value -> exit code and message ------------

mkfifo "$work/fifo"
# A device node of our own (a copy of /dev/null's numbers) stands for any
# device: a vtl that wrongly saved over it must not take the system's one.
mknod "$work/device" c 1 3 2> /dev/null || ln -s fifo "$work/device"

# row WANT_RC MESSAGE_GLOB ARGS...: each run leaves the index as it was.
row() {
  local want=$1 glob=$2
  shift 2
  local err rc
  err=$(run "$@" 2>&1 > /dev/null)
  rc=$?
  expect "vtl $*: exit code" "$want" "$rc"
  expect_match "vtl $*: message" "$glob" "$err"
  cmp -s "$DB" "$work/good.vtl" || {
    fail "vtl $*: the index file changed"
    cp "$work/good.vtl" "$DB"
  }
}

S=(search --db "$DB")
row 2 "*--limit*' -1'*"                  "${S[@]}" --limit ' -1' x
row 2 "*--limit*"                        "${S[@]}" --limit '' x
row 2 "*--limit*"                        "${S[@]}" --limit -5 x
row 2 "*--limit*"                        "${S[@]}" --limit 1e3 x
row 2 "*--limit*"                        "${S[@]}" --limit 0x10 x
row 2 "*--limit*"                        "${S[@]}" --limit 99999999999999999999999 x
row 2 "*--limit needs N*"                "${S[@]}" x --limit
row 2 "*--max-size*' -1'*"               "${S[@]}" --max-size ' -1' x
row 2 "*--max-size 0*no upper bound*"    "${S[@]}" --max-size 0 x
row 2 "*--max-size 0*"                   "${S[@]}" --max-size 0k x
row 2 "*--max-size*"                     "${S[@]}" --max-size 18446744073709551615G x
row 2 "*--min-size*' -5'*"               "${S[@]}" --min-size ' -5' x
row 2 "*--min-size*"                     "${S[@]}" --min-size +5 x
row 2 "*--min-size*"                     "${S[@]}" --min-size= x
row 2 "*--since*' 1'*"                   "${S[@]}" --since ' 1' x
row 2 "*--since*"                        "${S[@]}" --since nan x
row 2 "*--since*"                        "${S[@]}" --since inf x
row 2 "*--since*"                        "${S[@]}" --since -0.5 x
row 2 "*--mode*"                         "${S[@]}" --mode '' x
row 2 "*--sort*"                         "${S[@]}" --sort 'size ' x
row 2 "*unknown option*"                 "${S[@]}" --limits 5 x
row 2 "*--db needs a file name*"         search --db '' x
row 2 "*--db needs a file name*"         search --db= x
row 2 "*is a folder*"                    search --db "$work/db" x
row 2 "*is a folder*"                    search --db "$work/db/" x
row 2 "*--db needs a file name*"         stats --db ''
row 2 "*is a folder*"                    stats --db "$work"
row 2 "*unexpected argument*"            stats --db "$DB" extra
row 2 "*--db needs a file name*"         index --db '' "$T"
row 2 "*is a folder*"                    index --db "$work/db" "$T"
row 2 "*is a folder*"                    index --db "$work/other/" "$T"
row 2 "*not a regular file*"             index --db "$work/device" "$T"
row 2 "*not a regular file*"             index --db "$work/fifo" "$T"
row 2 "*unknown option*"                 index --db "$DB" --frobnicate "$T"
# Roots that cannot be opened as folders: the old index stays.
row 4 "*'$T/Docs/readme.txt': not a folder*not changed*"  index --db "$DB" "$T/Docs/readme.txt"
row 4 "*'$work/projcets': No such file*not changed*"      index --db "$DB" "$work/projcets"
row 4 "*root '': *not changed*"                           index --db "$DB" ''
row 4 "*'$work/nope'*'$work/nada'*not changed*"           index --db "$DB" "$work/nope" "$work/nada"
expect "the device is still a device" "yes" "$([ -c "$work/device" ] || [ -p "$work/device" ] && echo yes)"
expect "the FIFO is still a FIFO" "yes" "$([ -p "$work/fifo" ] && echo yes)"
expect "nothing but the index in its folder" "index.vtl" "$(ls -A "$work/db")"

# One root of two is misspelled: the other is indexed, and the exit code
# and message say what happened.
err=$(run index --db "$work/two.vtl" "$T/src" "$T/sorc" 2>&1 > /dev/null)
expect "one root of two missing: exit code" "4" "$?"
expect_match "one root of two missing: message" \
  "*'$T/sorc'*saved from the 1 root that could be scanned*" "$err"
expect "one root of two missing: the other is indexed" "$T/src/main.c" \
  "$(run search --db "$work/two.vtl" main)"

# ---- Index files that are not what they should be ---------------------------------

mkdir -p "$work/files"
F=$work/files
head -c 100 /dev/urandom > "$F/damaged.vtl"
cp "$DB" "$F/sparse.vtl"
truncate -s 2G "$F/sparse.vtl"
ln -s "$DB" "$F/link.vtl"
# situation NAME FILE WANT_RC MESSAGE_GLOB: for stats and for search.
situation() {
  local name=$1 file=$2 want=$3 glob=$4 cmd err rc
  for cmd in stats search; do
    if [ "$cmd" = stats ]; then err=$(run stats --db "$file" 2>&1 > /dev/null)
    else err=$(run search --db "$file" readme 2>&1 > /dev/null); fi
    rc=$?
    expect "$cmd on $name: exit code" "$want" "$rc"
    expect_match "$cmd on $name: message" "$glob" "$err"
  done
}
situation "a missing file"       "$F/missing.vtl" 3 "*no index at*run \`vtl index\`*"
situation "a FIFO"               "$work/fifo"     3 "*not a regular file*"
situation "a device"             "$work/device"   3 "*not a regular file*"
situation "a damaged file"       "$F/damaged.vtl" 3 "*damaged*run \`vtl index\`*"
situation "a 2 GB sparse tail"   "$F/sparse.vtl"  0 ""
situation "a link to an index"   "$F/link.vtl"    0 ""

# As another user (nobody, when the tests run as root): a file it may not
# read is refused as such, and a folder it may not write keeps the old file.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
fi
if [ "$(id -u)" = 0 ] && ! command -v setpriv > /dev/null; then
  echo "skipped: the checks as another user (no setpriv)"
else
  cp "$DB" "$F/private.vtl"
  chmod 600 "$F/private.vtl"
  [ "$(id -u)" = 0 ] || chmod 000 "$F/private.vtl"
  err=$("${as_user[@]}" "$VTL" stats --db "$F/private.vtl" 2>&1 > /dev/null)
  expect "an unreadable index: exit code" "3" "$?"
  expect_match "an unreadable index: says permission" "*permission denied*$F/private.vtl*" "$err"
  mkdir -p "$work/locked"
  cp "$DB" "$work/locked/index.vtl"
  chmod 755 "$work/locked"
  chmod 644 "$work/locked/index.vtl"
  [ "$(id -u)" = 0 ] || chmod 555 "$work/locked"
  err=$("${as_user[@]}" "$VTL" index --db "$work/locked/index.vtl" "$T" 2>&1 > /dev/null)
  expect "a folder that may not be written: exit code" "4" "$?"
  expect_match "a folder that may not be written: message" \
    "*temporary file*Permission denied*not changed*" "$err"
  cmp -s "$work/locked/index.vtl" "$DB" || fail "a folder that may not be written: the index changed"
  expect "a folder that may not be written: nothing left in it" "index.vtl" "$(ls -A "$work/locked")"
fi

# A link planted at the temporary name older versions used: the link and
# its target stay as they were.
echo precious > "$work/victim"
ln -s "$work/victim" "$DB.tmp"
run index --db "$DB" "$T" > /dev/null
expect "a link at the old temporary name: exit code" "0" "$?"
expect "a link at the old temporary name: its target untouched" "precious" "$(cat "$work/victim")"
expect "a link at the old temporary name: still a link" "yes" "$([ -L "$DB.tmp" ] && echo yes)"
rm -f "$DB.tmp"

# Two writers at once on one index file: both succeed, and the file is the
# whole index of one of them.
mkdir -p "$work/small"
: > "$work/small/only"
for k in 1 2 3 4 5; do
  run index --db "$DB" "$T" > /dev/null & a=$!
  run index --db "$DB" "$work/small" > /dev/null & b=$!
  wait $a; ra=$?
  wait $b; rb=$?
  expect "two writers ($k): both succeed" "0 0" "$ra $rb"
  n=$(run search --db "$DB" --count '')
  [ "$n" = "$good_count" ] || [ "$n" = 1 ] || fail "two writers ($k): $n records"
done
expect "two writers: no temporary file left" "index.vtl" "$(ls -A "$work/db")"
cp "$work/good.vtl" "$DB"

# ---- Roots as people type them -----------------------------------------------------

mkdir -p "$work/home/.cache/app"
: > "$work/home/.cache/app/kept"
run index --db "$work/r1.vtl" "$work/home/.cache" > /dev/null
run index --db "$work/r2.vtl" "$work/home/.cache/" > /dev/null
run index --db "$work/r3.vtl" "$work/home/.cache//./" > /dev/null
want=$(run search --db "$work/r1.vtl" kept)
expect "a root as typed: found under its plain spelling" "$work/home/.cache/app/kept" "$want"
expect "a root with a trailing slash is the same root" "$want" "$(run search --db "$work/r2.vtl" kept)"
expect "a root with ./ and // is the same root" "$want" "$(run search --db "$work/r3.vtl" kept)"
(cd "$T" && run index --db "$work/r4.vtl" . > /dev/null)
expect "the root . is the current folder" "$T/src/main.c" "$(run search --db "$work/r4.vtl" main)"
(cd "$T/Docs" && run index --db "$work/r5.vtl" ../src > /dev/null)
expect "a root with .. is resolved" "$T/src/main.c" "$(run search --db "$work/r5.vtl" main)"

# ---- Output that cannot be written ---------------------------------------------------

if [ -w /dev/full ]; then
  for args in "--help" "index --help" "search --help" "stats --db $DB" "index --db $work/full.vtl $T" \
              "search --db $DB readme" "search --db $DB --count readme"; do
    # shellcheck disable=SC2086
    err=$(run $args 2>&1 > /dev/full)
    expect "vtl $args > /dev/full: exit code" "5" "$?"
    expect_match "vtl $args > /dev/full: message" "*cannot write the*" "$err"
  done
fi

# ---- What the engine leaves out of a query -----------------------------------------------

err=$(run search --db "$DB" a b c d e f g h readme main 2>&1 > /dev/null)
expect "nine terms: exit code" "0" "$?"
expect "nine terms: says which are ignored" \
  "vtl search: only the first 8 terms are used; ignored: readme main" "$err"
long=$(printf 'x%.0s' $(seq 1 600))
err=$(run search --db "$DB" "$long" 2>&1 > /dev/null)
expect "600 bytes of query: says so" "vtl search: the query is 600 bytes; only its first 511 are used" "$err"
err=$(run search --db "$DB" a b c d e f g h 2>&1 > /dev/null)
expect "eight terms: nothing to say" "" "$err"

# ---- Names that would drive a terminal --------------------------------------------------

evil=$(printf 'evil\033]0;owned\007\nname\342\200\256')
mkdir -p "$work/ev"
: > "$work/ev/$evil"
run index --db "$work/ev.vtl" "$work/ev" > /dev/null
expect "into a pipe: byte for byte" "$work/ev/$evil" "$(run search --db "$work/ev.vtl" evil)"
# script(1) gives vtl a terminal as its standard output.
if command -v script > /dev/null; then
  on_tty() { script -qec "$(printf '%q ' "$VTL" "$@")" /dev/null | tr -d '\r'; }
  expect "on a terminal: escaped" "$work/ev/evil\\e]0;owned\\x07\\nname$(printf '\342\200\256')" \
    "$(on_tty search --db "$work/ev.vtl" evil)"
  expect "on a terminal with -0: byte for byte" "$work/ev/$evil" \
    "$(on_tty search --db "$work/ev.vtl" -0 evil | tr -d '\0')"
else
  echo "skipped: the terminal checks (no script)"
fi

checks_done "hostile CLI"
