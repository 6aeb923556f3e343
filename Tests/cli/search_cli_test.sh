#!/usr/bin/env bash
# vtl search against a small real tree: options, output forms, errors, exit
# codes and a reader that goes away early. Usage: search_cli_test.sh VTL
set -u
VTL=${1:?usage: search_cli_test.sh path/to/vtl}
export LC_ALL=C

. "$(dirname "$0")/checks.sh" cli
T=$work/tree
DB=$work/index.vtl

# ---- The tree ----------------------------------------------------------------------

mkdir -p "$T/Docs/photos/Trip" "$T/src/lib" "$T/many" "$T/data"
: > "$T/Docs/README"
: > "$T/Docs/Readme.md"
: > "$T/Docs/old_readme.txt"
: > "$T/Docs/photos/img_1.jpg"
: > "$T/Docs/photos/Trip/img_2.jpg"
head -c 5000 /dev/zero > "$T/report.PDF"
head -c 200 /dev/zero > "$T/archive.tar.gz"
: > "$T/src/lib/util.c"
: > "$T/src/main.c"
: > "$T/data/aaa.txt"
touch -d '2001-01-01' "$T/Docs/old_readme.txt"
for k in $(seq 1 3000); do : > "$T/many/file$k.dat"; done

"$VTL" index --db "$DB" "$T" > /dev/null || { echo "FAIL: vtl index" >&2; exit 1; }

s() { "$VTL" search --db "$DB" "$@"; }

# ---- Matching and ordering ------------------------------------------------------------

expect "substring ranks name, start, elsewhere" \
  "$T/Docs/README
$T/Docs/Readme.md
$T/Docs/old_readme.txt" "$(s readme)"

expect "terms are joined into one query" "$T/Docs/Readme.md" "$(s readme .md)"

expect "a short result is completed from folder paths" \
  "$T/Docs/photos
$T/Docs/photos/img_1.jpg
$T/Docs/photos/Trip/img_2.jpg
$T/Docs/photos/Trip" "$(s photo)"

expect "wildcard" "$T/Docs/Readme.md" "$(s --mode wildcard '*.MD')"
expect "wildcard on a folder path" "$T/src/lib/util.c" "$(s --mode=wildcard '*/src/*' --files)"
expect "fuzzy" "$T/Docs/Readme.md" "$(s --mode fuzzy rdm.md)"

# The largest of all 3000+ entries, not of the first ones each thread met.
expect "sort by size, descending, limited" \
  "$T/report.PDF
$T/archive.tar.gz" "$(s --sort size --desc --limit 2)"

# A smaller limit prints the head of a larger one's rows, whatever the sort
# (as the window shows the head of its 4000 rows), also where the folder-path
# pass for a short result comes in at one limit and not at another.
for args in "--sort name photo" "--sort path --desc photo" "--sort size file" \
            "--sort mtime --desc readme" "--sort name --desc -0 a" "--mode fuzzy --sort size fl" \
            "--sort name e" "--sort name dat"; do
  # shellcheck disable=SC2086
  all=$(s --limit 4000 $args | tr '\0' '\n' | head -n 3)
  # shellcheck disable=SC2086
  expect "limit 3 is the head of limit 4000: $args" "$all" "$(s --limit 3 $args | tr '\0' '\n')"
done

expect "sort by name" "$T/src/lib/util.c
$T/src/main.c" "$(s --sort name --desc .c)"

expect "-- ends the options" "" "$(s -- --files)"

# ---- Filters ----------------------------------------------------------------------------

expect "--ext joins items and ignores a leading dot" \
  "$T/archive.tar.gz
$T/report.PDF" "$(s --ext .pdf,tar.gz --sort name)"
expect "--dirs" "$T/Docs/photos
$T/Docs/photos/Trip" "$(s --dirs photo)"
expect "--files" "$T/Docs/photos/img_1.jpg
$T/Docs/photos/Trip/img_2.jpg" "$(s --files photo)"
expect "--min-size with a suffix" "$T/report.PDF" "$(s --min-size 1k)"
expect "--max-size" "$T/archive.tar.gz" "$(s --min-size 100 --max-size 4999)"
expect "--since leaves out old entries" "$T/Docs/README
$T/Docs/Readme.md" "$(s --since 30 readme)"

# ---- Output forms -----------------------------------------------------------------------

expect "-0 ends each path with NUL" "$T/Docs/README@$T/Docs/Readme.md@" \
  "$(s -0 --limit 2 readme | tr '\0' '@')"
expect "--count" "3" "$(s --count readme)"
expect "--count is bounded by the limit" "600" "$(s --count file)"
expect "--limit above 4000 is capped" "3000" "$(s --count --limit 99999 .dat)"
expect "no hits: no output" "" "$(s nothing_is_called_this)"
s nothing_is_called_this > /dev/null
expect "no hits: exit 0" "0" "$?"

err=$(s --time readme 2>&1 > /dev/null)
case "$err" in
  "search: "*" ms") ;;
  *) fail "--time prints the search time to stderr, got: $err" ;;
esac

# ---- The default index file ----------------------------------------------------------

mkdir -p "$work/xdg/Vantrel"
cp "$DB" "$work/xdg/Vantrel/index.vtl"
expect "default index under XDG_DATA_HOME" "$T/Docs/README" \
  "$(XDG_DATA_HOME=$work/xdg "$VTL" search --limit 1 readme)"

# ---- Errors ---------------------------------------------------------------------------

err=$(XDG_DATA_HOME=$work/empty "$VTL" search readme 2>&1 > /dev/null)
rc=$?
expect "missing index: exit code" "3" "$rc"
case "$err" in
  *"run \`vtl index\` to build it"*) ;;
  *) fail "missing index: says how to build one, got: $err" ;;
esac

head -c 100 /dev/urandom > "$work/damaged.vtl"
"$VTL" search --db "$work/damaged.vtl" x > /dev/null 2>&1
expect "damaged index: exit code" "3" "$?"

for bad in "--bogus" "--limit 0" "--limit x" "--mode glob" "--sort color" "--since -1" \
           "--min-size 3Q" "--ext ," "--limit" "--desc=1"; do
  # shellcheck disable=SC2086
  err=$(s $bad readme 2>&1 > /dev/null)
  rc=$?
  expect "bad option '$bad': exit code" "2" "$rc"
  case "$err" in
    "vtl search: "*"vtl search --help"*) ;;
    *) fail "bad option '$bad': message says what to do, got: $err" ;;
  esac
done

help=$(s --help)
expect "--help exits 0" "0" "$?"
for opt in --db --mode --files --dirs --ext --since --min-size --max-size --sort --desc \
           --limit -0 --count --time --help; do
  case "$help" in
    *"  $opt"*) ;;
    *) fail "--help lists $opt" ;;
  esac
done

# ---- A reader that goes away --------------------------------------------------------

# 3000 paths are far more than a pipe holds, so vtl is still writing when
# head has gone.
{ s --limit 4000 .dat 2> "$work/pipe.err"; echo $? > "$work/pipe.rc"; } | head -n 1 > /dev/null
expect "closed pipe: exit code" "0" "$(cat "$work/pipe.rc")"
expect "closed pipe: nothing on stderr" "" "$(cat "$work/pipe.err")"

if [ -w /dev/full ]; then
  err=$(s readme 2>&1 > /dev/full)
  expect "a full disk: exit code" "5" "$?"
  case "$err" in
    "vtl search: cannot write the results: "*) ;;
    *) fail "a full disk: says so, got: $err" ;;
  esac
fi

checks_done "search CLI"
