#!/usr/bin/env bash
# One stage of `make test`, quietly: its whole output goes to a log under
# build/logs/, shown only when the stage fails; a passing stage prints a line.
#   test-stage.sh build NAME DIR TARGETS [cmake options...]  configure and build ("" for all)
#   test-stage.sh run NAME DIR [ctest options...]            run a built tree's tests
#   test-stage.sh check NAME DIR COMMAND...                   run a checking script, one test
#   test-stage.sh total                                      add up the stages' counts
# Builds take their parallelism from the calling make (its job server).
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/logs

action=$1
if [ "$action" = total ]; then
    passed=0 failed=0
    for f in build/logs/*.count; do
        [ -e "$f" ] || continue
        read -r p q < "$f"
        passed=$((passed + p)) failed=$((failed + q))
    done
    echo "make test: $passed passed, $failed failed"
    exit 0
fi

name=$2 dir=$3
shift 3
log=build/logs/$name-$action.log
start=$SECONDS
# Processor seconds of this stage's children, to tell its cost on a busy machine.
# (Called as is: in a command substitution `times` would count afresh.)
cpu() {
    times > "$log.times"
    seconds=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$log.times")
}
fail() {
    cat "$log"
    echo "$name: $action FAILED after $((SECONDS - start)) s (the log above is kept in $log)"
    exit 1
}

case $action in
build)
    target=$1
    shift
    {
        cmake -S . -B "$dir" -DJFIFENC_WERROR=ON "$@" &&
            cmake --build "$dir" ${target:+--target $target}
    } > "$log" 2>&1 || fail
    cpu
    echo "$name: built in $((SECONDS - start)) s ($seconds s of processor time)"
    ;;
run)
    rm -f "build/logs/$name.count"
    (cd "$dir" && ctest --no-tests=error --output-on-failure -V -j 2 "$@") > "$log" 2>&1 || fail
    # gtest's own count of the tests the shards ran; ctest counts the shards.
    tests=$(sed -n 's/.*\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$log" | awk '{ n += $1 } END { print n + 0 }')
    echo "${tests:-0} 0" > "build/logs/$name.count"
    cpu
    echo "$name: ${tests:-0} tests passed in $((SECONDS - start)) s ($seconds s of processor time); ctest: $(grep -m1 'tests passed' "$log")"
    ;;
check)
    rm -f "build/logs/$name.count"
    "$@" > "$log" 2>&1 || fail
    echo "1 0" > "build/logs/$name.count"
    cpu
    echo "$name: $(tail -n 1 "$log") in $((SECONDS - start)) s ($seconds s of processor time)"
    ;;
*)
    echo "test-stage.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
