# Talking to vantrel_e2e_where (the program answering "where is this
# control" on its standard input): start it, ask it, click what it names.
#
# Source it after common.sh; set `app` to the program first.

# A display of its own, from :${E2E_FIRST_DISPLAY:-81} up to :${E2E_LAST_DISPLAY:-85}.
where_start_x() {
  E2E_DISPLAY_FIRST=${E2E_FIRST_DISPLAY:-81} E2E_DISPLAY_LAST=${E2E_LAST_DISPLAY:-85} e2e_start_x
}

where_cleanup() {
  exec 3>&- 2>/dev/null || true
  e2e_cleanup
}

# Starts the program with the given environment (NAME=VALUE ...) and, after
# "--", the given arguments; returns once the index service was started.
launch() {
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  : >"$E2E_ROOT/trace.log"
  : >"$E2E_ROOT/answers"
  rm -f "$E2E_ROOT/in"
  mkfifo "$E2E_ROOT/in"
  env "${vars[@]}" VTL_TRACE=1 "$app" "$@" <"$E2E_ROOT/in" >"$E2E_ROOT/answers" 2>"$E2E_ROOT/trace.log" &
  APP_PID=$!
  exec 3>"$E2E_ROOT/in"
  e2e_wait_mark 'vtl-trace bootstrapped'
}

stop() {
  exec 3>&-
  e2e_stop_app
}

# Asks the program; prints its answer (the line after those seen so far).
# Also from a subshell: the answers are read from the file.
ask() {
  local seen
  seen=$(wc -l <"$E2E_ROOT/answers")
  echo "$*" >&3
  for _ in $(seq 1 250); do
    if [ "$(wc -l <"$E2E_ROOT/answers")" -gt "$seen" ]; then
      sed -n "$((seen + 1))p" "$E2E_ROOT/answers"
      return 0
    fi
    sleep 0.02
  done
  e2e_die "no answer to: $*"
}

# Waits until the widget is shown; prints "X Y".
where() {
  local a
  for _ in $(seq 1 250); do
    a=$(ask where "$@")
    case $a in *" none") sleep 0.02 ;; *) echo "${a#where * }"; return 0 ;; esac
  done
  e2e_die "never shown: $*"
}

# Waits until the widget is gone.
gone() {
  for _ in $(seq 1 250); do
    case $(ask where "$@") in *" none") return 0 ;; esac
    sleep 0.02
  done
  e2e_die "still shown: $*"
}

click() {
  local xy
  xy=$(where "$@")
  xdotool mousemove ${xy} click 1
}

# The text of the first shown widget named $1 (or "none"); text_is NAME
# TEXT succeeds when it is TEXT.
text_of() { local a; a=$(ask text "$1"); echo "${a#text "$1" }"; }
text_is() { [ "$(text_of "$1")" = "$2" ]; }

# Waits until `ask hits` satisfies the awk condition on its count ($2).
hits_until() {
  local cond=$1 a
  for _ in $(seq 1 500); do
    a=$(ask hits)
    if echo "$a" | awk "{ exit !($cond) }"; then echo "$a"; return 0; fi
    sleep 0.02
  done
  e2e_die "hits never reached $cond (last: $a)"
}
