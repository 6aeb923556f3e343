# Talking to vantrel_e2e_where (the program answering "where is this
# control" on its standard input): start it, ask it, click what it names.
#
# Source it after common.sh; set `app` to the program first.

# A display of its own, from :${E2E_FIRST_DISPLAY:-81} up to :${E2E_LAST_DISPLAY:-85}.
where_start_x() {
  local n
  for n in $(seq "${E2E_FIRST_DISPLAY:-81}" "${E2E_LAST_DISPLAY:-85}"); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":${n}" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":${n}"
    for _ in $(seq 1 100); do
      xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    XVFB_PID=""
  done
  e2e_die "no free X display"
}

where_cleanup() {
  exec 3>&- 2>/dev/null || true
  e2e_cleanup
}

# Starts the program with the given environment; returns once the index
# service was started.
launch() {
  : >"$E2E_ROOT/trace.log"
  : >"$E2E_ROOT/answers"
  rm -f "$E2E_ROOT/in"
  mkfifo "$E2E_ROOT/in"
  env "$@" VTL_TRACE=1 "$app" <"$E2E_ROOT/in" >"$E2E_ROOT/answers" 2>"$E2E_ROOT/trace.log" &
  APP_PID=$!
  exec 3>"$E2E_ROOT/in"
  e2e_wait_mark 'vtl-trace bootstrapped'
}

stop() {
  exec 3>&-
  e2e_stop_app
}

# Asks the program; prints its answer (the line after those seen so far).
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
