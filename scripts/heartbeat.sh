# shellcheck shell=bash
# Sourced by the scripts whose steps may say nothing for minutes on a busy machine (the page
# build, eslint, svelte-check, a long native build step), so that a silence never looks like a
# hang:
#   kelvara_heartbeat LABEL COMMAND...
# runs COMMAND and, while it runs, says "LABEL: still at it after N s" every 30 s; gives back
# COMMAND's exit status. (KELVARA_HEARTBEAT_EVERY sets the 30 s, for the install scripts' suite.)
kelvara_heartbeat() {
  local label=$1 every=${KELVARA_HEARTBEAT_EVERY:-30} started=$SECONDS command timer ended status
  shift
  "$@" &
  command=$!
  while :; do
    sleep "$every" &
    timer=$!
    status=0
    wait -n -p ended "$command" "$timer" || status=$?
    if [[ $ended == "$command" ]]; then
      # Killed outright: a timer stopped before it has become sleep is still a copy of this
      # shell, and would run the caller's exit trap (which removes its scratch folder) on TERM.
      kill -s KILL "$timer" 2>/dev/null
      wait "$timer" 2>/dev/null || true
      return "$status"
    fi
    echo "  $label: still at it after $((SECONDS - started)) s"
  done
}
