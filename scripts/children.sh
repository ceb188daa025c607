# Sourced by the scripts that run a command beside helper processes of their own (with-mutter.sh,
# with-portal.sh): `pids` collects the helpers; `end_children` ends them newest first, each asked
# to end and killed if it has not ended within 5 s, so a compositor or sound server stuck in its
# shutdown does not hold a test until its time limit.
pids=()
end_children() {
  local i n
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    for ((n = 0; n < 50; n++)); do
      kill -0 "${pids[$i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
}
