#!/usr/bin/env bash
# One stage of `make test`, quietly: its whole output goes to a log under
# build/logs/; a passing stage prints a line, a failing one the names of what
# failed, which `total` repeats at the very end with the log to read.
#   test-stage.sh build NAME DIR TARGETS [cmake options...]  configure and build ("" for all)
#   test-stage.sh run NAME DIR [ctest options...]            run a built tree's tests
#   test-stage.sh check NAME DIR COMMAND...                   run a checking script, one test
#   test-stage.sh clear                                      forget the last run's results
#   test-stage.sh total                                      every test once, and what failed
# Builds take their parallelism from the calling make (its job server).
# Results: build/logs/NAME.passed and NAME.failed hold one test name a line;
# NAME.broken says that a stage failed without naming a test (a build, a
# crashed shard, a check).
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/logs

action=$1
if [ "$action" = clear ]; then
    rm -f build/logs/*.passed build/logs/*.failed build/logs/*.broken build/logs/*.count
    exit 0
fi
if [ "$action" = total ]; then
    shopt -s nullglob
    # Each test once, with the builds it passed in: "Suite.Name release sanitize ...".
    for f in build/logs/*.passed; do
        stage=$(basename "$f" .passed)
        sed "s/\$/ $stage/" "$f"
    done | sort -k1,1 -s | awk '
        $1 != name { if (name != "") print builds; name = $1; builds = "" }
        { builds = builds (builds == "" ? "" : ", ") $2 }
        END { if (name != "") print builds }' | sort | uniq -c | sort -rn > build/logs/total.builds
    tests=$(awk '{ n += $1 } END { print n + 0 }' build/logs/total.builds)
    checks=0
    for f in build/logs/*.count; do
        read -r p _ < "$f"
        checks=$((checks + p))
    done
    failed=$(cat /dev/null build/logs/*.failed | sort -u | wc -l)
    broken=$(cat /dev/null build/logs/*.broken | wc -l)
    echo "make test: $tests tests passed, each counted once, and $checks checks; $failed tests failed"
    sed 's/^ *\([0-9]*\) \(.*\)/  \1 in \2/' build/logs/total.builds
    if [ "$failed" -gt 0 ] || [ "$broken" -gt 0 ]; then
        echo "FAILED:"
        for f in build/logs/*.failed; do
            [ -s "$f" ] || continue
            stage=$(basename "$f" .failed)
            sed "s|^|  $stage: |" "$f"
            echo "    (whole log: build/logs/$stage-run.log)"
        done
        cat /dev/null build/logs/*.broken | sed 's/^/  /'
        exit 1
    fi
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
# A build or a check shows its whole log: the compiler's or the script's words
# are what there is to read.
fail() {
    cat "$log"
    echo "$name: $action FAILED after $((SECONDS - start)) s (the log above is kept in $log)" |
        tee "build/logs/$name.broken"
    exit 1
}

# The test names of gtest's reports: "Suite.Name" per line into $1 (passed)
# and $2 (failed); skipped tests are in neither.
read_results() {
    cat /dev/null "$dir"/test-results/*.xml | awk -v passed="$1" -v failed="$2" '
        function attribute(line, key,    m) {
            if (match(line, " " key "=\"[^\"]*\"")) {
                m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
                return m
            }
            return ""
        }
        function close_case() {
            if (current != "" && !skipped) print current > (broken ? failed : passed)
            current = ""
        }
        /<testcase / {
            close_case()
            current = attribute($0, "classname") "." attribute($0, "name")
            skipped = attribute($0, "result") == "skipped" || attribute($0, "status") == "notrun"
            broken = 0
            if ($0 ~ /\/>[[:space:]]*$/) close_case()
        }
        /<failure / { broken = 1 }
        /<\/testcase>/ { close_case() }'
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
    rm -f "build/logs/$name.passed" "build/logs/$name.failed" "build/logs/$name.broken"
    rm -rf "$dir/test-results"
    (cd "$dir" && ctest --no-tests=error --output-on-failure -V -j 2 "$@") > "$log" 2>&1
    status=$?
    : > "build/logs/$name.passed"
    : > "build/logs/$name.failed"
    read_results "build/logs/$name.passed" "build/logs/$name.failed"
    sort -u -o "build/logs/$name.passed" "build/logs/$name.passed"
    sort -u -o "build/logs/$name.failed" "build/logs/$name.failed"
    tests=$(wc -l < "build/logs/$name.passed")
    cpu
    if [ "$status" -ne 0 ]; then
        count=$(wc -l < "build/logs/$name.failed")
        echo "$name: $count tests FAILED after $((SECONDS - start)) s (whole log: $log):"
        sed 's/^/  /' "build/logs/$name.failed"
        # A shard that crashed or hung may leave no report naming its tests.
        if [ "$count" -eq 0 ]; then
            sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
                sed "s|^[[:space:]]*|$name: shard |; s|\$| ended without naming a failed test (see $log)|" |
                tee "build/logs/$name.broken"
            [ -s "build/logs/$name.broken" ] || echo "$name: ctest FAILED (see $log)" > "build/logs/$name.broken"
        fi
        exit 1
    fi
    echo "$name: $tests tests passed in $((SECONDS - start)) s ($seconds s of processor time); ctest: $(grep -m1 'tests passed' "$log")"
    ;;
check)
    rm -f "build/logs/$name.count" "build/logs/$name.broken"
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
