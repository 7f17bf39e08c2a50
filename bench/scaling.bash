# What bench/lab-scaling and bench/lab-mpi-scaling share; sourced by both.

# The fastest of three runs of a command, in seconds: seconds COMMAND ARGUMENTS...
seconds() {
  local best=""
  for _ in 1 2 3; do
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    best=$(awk -v start="$start" -v end="$EPOCHREALTIME" -v best="$best" \
      'BEGIN { t = end - start; if (best == "" || t < best) best = t; printf "%.4f", best }')
  done
  echo "$best"
}

# The plays per second on one UNIT (thread, rank) and on N, the speedup and
# the efficiency, speedup / N, from the seconds that PLAYS plays took on each;
# fails when the efficiency is below LEAST (default 0):
# report UNIT ONE_SECONDS N_SECONDS N PLAYS [LEAST]
report() {
  awk -v unit="$1" -v one="$2" -v many="$3" -v n="$4" -v plays="$5" -v least="${6:-0}" 'BEGIN {
    printf "1 %s: %.1f million plays/s (%.2f s)\n", unit, plays / one / 1e6, one
    printf "%d %ss: %.1f million plays/s (%.2f s)\n", n, unit, plays / many / 1e6, many
    efficiency = one / many / n
    printf "speedup %.2f, efficiency %.2f\n", one / many, efficiency
    exit efficiency < least
  }'
}
