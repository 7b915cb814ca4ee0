#!/usr/bin/env bash
# Checks the C++ sources without changing them: clang-format for the layout, clang-tidy for faults.
#
# Usage: scripts/lint.sh [--fix] [--format-only | --tidy-only] [-p BUILD_DIR] [-j JOBS] [FILE...]
#   --fix          reformat the files in place with clang-format, and nothing else (clang-tidy's findings are
#                  fixed by hand)
#   --format-only  run only clang-format;  --tidy-only  run only clang-tidy
#   -p BUILD_DIR   the build directory whose compile_commands.json clang-tidy reads (default: the newest build/*/)
#   -j JOBS        clang-tidy processes at once (default 2)
#   FILE...        check only these files (default: every source under src/, python/, tests/ and bench/)
# Exits 0 when everything is clean, 1 on a finding, 2 on a usage or set-up error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fix=0
run_format=1
run_tidy=1
build_dir=""
jobs=2
files=()

usage() {
    sed -n '4,11s/^# \{0,1\}//p' "$0" >&2
    exit "${1:-2}"
}

while [ $# -gt 0 ]; do
    case "$1" in
    --fix) fix=1; run_tidy=0 ;;
    --format-only) run_tidy=0 ;;
    --tidy-only) run_format=0 ;;
    -p) [ $# -ge 2 ] || usage; build_dir=$2; shift ;;
    -j) [ $# -ge 2 ] || usage; jobs=$2; shift ;;
    -h | --help) usage 0 ;;
    -*) echo "lint: unknown option $1" >&2; usage ;;
    *) files+=("$(realpath "$1")") ;;
    esac
    shift
done

for tool in clang-format clang-tidy; do
    if ! command -v "$tool" >/dev/null; then
        echo "lint: $tool is not installed (run scripts/setup.sh)" >&2
        exit 2
    fi
done

named_files=1
if [ ${#files[@]} -eq 0 ]; then
    named_files=0
    mapfile -t files < <(find "$root/src" "$root/python" "$root/tests" "$root/bench" -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -not -path "$root/build/*" 2>/dev/null | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "lint: no source files found" >&2
    exit 2
fi

status=0

if [ "$run_format" -eq 1 ]; then
    if [ "$fix" -eq 1 ]; then
        clang-format -i --style=file "${files[@]}"
        echo "lint: reformatted ${#files[@]} files"
    else
        unformatted=()
        for f in "${files[@]}"; do
            clang-format --dry-run -Werror --style=file "$f" >/dev/null 2>&1 || unformatted+=("${f#"$root"/}")
        done
        if [ ${#unformatted[@]} -eq 0 ]; then
            echo "lint: clang-format: ${#files[@]} files formatted"
        else
            echo "lint: clang-format: ${#unformatted[@]} of ${#files[@]} files are not formatted:"
            printf '    %s\n' "${unformatted[@]}"
            if [ "$named_files" -eq 1 ]; then
                echo "lint: fix with: scripts/lint.sh --fix ${unformatted[*]}"
            else
                echo "lint: fix with: scripts/lint.sh --fix"
            fi
            status=1
        fi
    fi
fi

if [ "$run_tidy" -eq 1 ]; then
    if [ -z "$build_dir" ]; then
        # The most recently configured build tree describes the sources best.
        newest=$(find "$root"/build -mindepth 2 -maxdepth 2 -name compile_commands.json -printf '%T@ %p\n' 2>/dev/null |
            sort -rn | head -1 | cut -d' ' -f2-)
        if [ -z "$newest" ]; then
            echo "lint: no build/*/compile_commands.json: configure a build first (cmake --preset debug)" >&2
            exit 2
        fi
        build_dir=$(dirname "$newest")
    fi
    build_dir=$(realpath "$build_dir")
    database=$build_dir/compile_commands.json
    [ -f "$database" ] || { echo "lint: $database does not exist" >&2; exit 2; }

    # Only translation units of our own sources; headers are checked through them (header filter below).
    # The layers' probes are left out: one of them is built to fail.
    mapfile -t units < <(python3 - "$database" "$root" "${files[@]}" <<'EOF'
import json, os, sys
database, root, wanted = sys.argv[1], sys.argv[2], set(sys.argv[3:])
seen = set()
for entry in json.load(open(database)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if "/tests/layers/" in path:
        continue
    if path.endswith(".cpp") and path in wanted and path not in seen:
        seen.add(path)
        print(path)
EOF
)
    if [ ${#units[@]} -eq 0 ]; then
        echo "lint: clang-tidy: none of the files is in $database"
    else
        logs=$(mktemp -d)
        trap 'rm -rf "$logs"' EXIT
        header_filter="^$root/(src|python|tests|bench)/"
        # One clang-tidy per file, $jobs at a time; each writes its own log so the reports do not interleave.
        # The static analyzer triples the time of a file and pays off in the program, not in the tests and
        # benchmarks (whose macros make it slowest): it runs on src/ only.
        # shellcheck disable=SC2016 # the inner shell expands its own arguments
        printf '%s\0' "${units[@]}" | xargs -0 -P "$jobs" -I{} sh -c '
            log="$1/$(echo "$2" | tr / _).log"
            case "$2" in
            "$5"/src/*) checks="" ;;
            *) checks="-clang-analyzer-*" ;;
            esac
            clang-tidy -p "$3" --quiet --header-filter="$4" --checks="$checks" --warnings-as-errors="*" "$2" \
                >"$log" 2>&1 || touch "$log.failed"' \
            sh "$logs" {} "$build_dir" "$header_filter" "$root" || true
        failed=$(find "$logs" -name '*.failed' | wc -l)
        if [ "$failed" -eq 0 ]; then
            echo "lint: clang-tidy: ${#units[@]} files clean (compile database $build_dir)"
        else
            echo "lint: clang-tidy found problems while checking $failed of ${#units[@]} files:"
            # A header included by several files reports the same finding once per file: show each finding once,
            # with the source line and notes that follow it.
            python3 - "$logs" <<'EOF'
import glob, re, sys
start = re.compile(r"^(/.*:\d+:\d+): (warning|error): .*(\[[\w.-]+)[,\]]")
noise = re.compile(r"^(\d+ warnings?( and \d+ errors?)? generated\.|Suppressed \d+ warnings|Use -header-filter|"
                   r"Error while processing)")
seen, count = set(), 0
for name in sorted(glob.glob(sys.argv[1] + "/*.log")):
    block = None
    for line in open(name, errors="replace").read().splitlines() + [None]:
        if line is None or start.match(line):
            # Keyed by place and check: a template reports under more than one name.
            key = start.match(block[0]).group(1, 3) if block else None
            if block and key not in seen:
                seen.add(key)
                count += 1
                print("\n".join(block))
            block = [line] if line is not None else None
        elif block is not None and not noise.match(line):
            block.append(line)
print(f"lint: clang-tidy: {count} findings")
EOF
            echo "lint: fix by hand (or apply clang-tidy's own fixes: clang-tidy -p $build_dir --fix FILE)"
            status=1
        fi
    fi
fi

exit "$status"
