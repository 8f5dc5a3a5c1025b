# Sourced by the scripts that run a host against the virtual machine.
#   start_sim <folder> <pvx-sim> [options...]  starts it in the background (output in
#                                              <folder>/sim.out, input from $sim_input, default
#                                              /dev/null); sets sim_pid and env_line, the
#                                              environment a host needs
#   stop_sim                                   ends it (safe to call twice)
sim_pid=""
env_line=""

start_sim() {
    local dir=$1 sim=$2
    shift 2
    "$sim" "$@" <"${sim_input:-/dev/null}" >"$dir/sim.out" 2>&1 &
    sim_pid=$!
    for _ in $(seq 100); do
        grep -q '^# environment' "$dir/sim.out" && break
        sleep 0.1
    done
    env_line=$(sed -n 's/^# environment *//p' "$dir/sim.out")
    [ -n "$env_line" ] || { echo "pvx-sim did not start:"; cat "$dir/sim.out"; return 1; }
}

stop_sim() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    sim_pid=""
}
