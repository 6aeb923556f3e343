#!/usr/bin/env bash
# Installs the build folder ($1; $2 is 1 when it builds the application) into a temporary prefix with `cmake
# --install` and checks what lands there: the expected files and no others,
# desktop-file-validate and appstreamcli on the desktop entry and the
# metadata, man on the manual pages, and the installed vtl running.
set -euo pipefail
build=$1
with_app=${2:-1}
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "install test: missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

prefix=$(mktemp -d /tmp/vantrel-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

# Under a prefix other than /usr zsh finds completions in site-functions.
expected="bin/vtl
share/bash-completion/completions/vtl
share/man/man1/vtl.1
share/zsh/site-functions/_vtl"
if [ "$with_app" = 1 ]; then
  expected+="
bin/vantrel
share/applications/org.vantrel.Vantrel.desktop
share/bash-completion/completions/vantrel
share/icons/hicolor/scalable/apps/org.vantrel.Vantrel.svg
share/man/man1/vantrel.1
share/metainfo/org.vantrel.Vantrel.metainfo.xml"
fi
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "install test: installed files differ from the expected list" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

fail=0
if [ -e "$prefix/bin/vantrel" ]; then
  desktop=$prefix/share/applications/org.vantrel.Vantrel.desktop
  desktop-file-validate "$desktop" || fail=1
  appstreamcli validate --no-net "$prefix/share/metainfo/org.vantrel.Vantrel.metainfo.xml" || fail=1
  # The whole tree: metadata, desktop entry and icon agree with each other.
  appstreamcli validate-tree --no-net "$prefix" || fail=1
  # Every program a desktop entry starts is installed.
  while read -r line; do
    program=${line#Exec=}
    program=${program%% *}
    [ -x "$prefix/bin/$program" ] || { echo "install test: $line names no installed program" >&2; fail=1; }
  done < <(grep '^Exec=' "$desktop")
fi
for page in "$prefix"/share/man/man1/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "install test: $(basename "$page"): $warnings" >&2; fail=1; }
done
"$prefix/bin/vtl" --help >/dev/null || { echo "install test: installed vtl --help failed" >&2; fail=1; }
exit "$fail"
