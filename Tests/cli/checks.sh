# Shared by the vtl scripts: a scratch folder removed at exit, and checks
# that count failures instead of stopping at the first.
#
#   . checks.sh NAME     sets `work` (/tmp/vtl-NAME-XXXXXX) and `failures`
#   checks_done TITLE    the verdict: exit 1 after any failure

work=$(mktemp -d "/tmp/vtl-$1-XXXXXX")
# Some checks leave folders without permissions; give them back first.
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect NAME WANT GOT (line feeds shown as |, NULs as @)
expect() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    printf '  want: %s\n  got:  %s\n' "$(printf '%s' "$2" | tr '\n\0' '|@')" \
      "$(printf '%s' "$3" | tr '\n\0' '|@')" >&2
  fi
}

checks_done() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all $1 checks passed"
}
