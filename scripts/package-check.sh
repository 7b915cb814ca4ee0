#!/usr/bin/env bash
# Builds the Debian packages (ruziveduz, and python3-ruziveduz when the Python module is built), installs them, tries
# the installed programs, Python module, desktop entry, icons and man pages, and removes them.
#
# Usage: scripts/package-check.sh            (run after scripts/setup.sh, as root or with sudo)
# Environment: BUILD_DIR (default build/package), JOBS (default 2), RUN_SECONDS (how long the window must stay up,
# default 5), KEEP_INSTALLED=1 to leave the package installed when a check fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/package}
jobs=${JOBS:-2}
run_seconds=${RUN_SECONDS:-5}
work=$(mktemp -d)
installed_by_us=0
packages=(ruziveduz) # what this check installs and removes; python3-ruziveduz joins when built

step() { printf '\n== package-check: %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }
fail() {
    printf '\npackage-check: FAILED: %s\n' "$*" >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null; then
    SUDO=(sudo)
else
    fail "installing a package needs root or sudo"
fi

cleanup() {
    local status=$?
    # A failed check must not leave the package on the machine, unless asked to, for a closer look.
    if [ "$installed_by_us" -eq 1 ] && [ "${KEEP_INSTALLED:-0}" != 1 ]; then
        printf '\n== package-check: removing %s after the failure (KEEP_INSTALLED=1 keeps it)\n' "${packages[*]}" >&2
        "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${packages[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

step "checking the tools (scripts/setup.sh installs them)"
missing=()
for tool in cmake cpack dpkg-deb dpkg-shlibdeps lintian apt-get xvfb-run desktop-file-validate man file readelf; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || fail "missing tools: ${missing[*]} (run scripts/setup.sh)"
note "all found"

step "configuring a release build in $build"
(cd "$root" && cmake --preset package -B "$build") >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "cmake configure"; }

step "building with $jobs jobs"
cmake --build "$build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; fail "build"; }

step "running cpack"
rm -f "$build"/ruziveduz_*.deb "$build"/python3-ruziveduz_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$build"/ruziveduz_*.deb)
if [ ! -f "${debs[0]}" ] || [ ${#debs[@]} -ne 1 ]; then fail "expected one ruziveduz_*.deb in $build, found: ${debs[*]}"; fi
deb=${debs[0]}
note "$deb"

step "inspecting the package"
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Depends Recommends | sed 's/^/   /'
dpkg-deb --contents "$deb" | awk '{print $NF}' | sed -n 's|^\./|/|p' | grep -v '/$' >"$work/contents"
sed 's/^/   /' "$work/contents"
[ "$(dpkg-deb --field "$deb" Package)" = ruziveduz ] || fail "package name is not ruziveduz"
depends=$(dpkg-deb --field "$deb" Depends)
[[ "$depends" == *libc6* ]] || fail "Depends does not list libc6: dpkg-shlibdeps did not run on the binaries"
expected=(
    /usr/bin/ruziveduz
    /usr/share/applications/ruziveduz.desktop
    /usr/share/icons/hicolor/scalable/apps/ruziveduz.svg
    /usr/share/man/man1/ruziveduz.1.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/ruziveduz.png")
done
has_batch=0
if grep -qx /usr/bin/ruziveduz-batch "$work/contents"; then
    has_batch=1
    expected+=(/usr/share/man/man1/ruziveduz-batch.1.gz)
else
    note "the package has no ruziveduz-batch (not built yet?): its checks are skipped"
fi
for f in "${expected[@]}"; do
    grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
[[ "$depends" == *libqt6widgets6* ]] || fail "Depends does not list libqt6widgets6"
[[ "$(dpkg-deb --field "$deb" Recommends)" == *fonts-wine* ]] || fail "Recommends does not list fonts-wine (the layout's Tahoma)"

python_debs=("$build"/python3-ruziveduz_*.deb)
python_deb=
if [ -f "${python_debs[0]}" ]; then
    python_deb=${python_debs[0]}
    step "inspecting the Python module's package"
    dpkg-deb --field "$python_deb" Package Version Architecture Section Depends | sed 's/^/   /'
    dpkg-deb --contents "$python_deb" | awk '{print $NF}' | sed -n 's|^\./|/|p' | grep -v '/$' >"$work/python-contents"
    sed 's/^/   /' "$work/python-contents"
    grep -qE '^/usr/lib/python3/dist-packages/ruziveduz\.cpython-[0-9]+-[^/]*\.so$' "$work/python-contents" ||
        fail "python3-ruziveduz does not hold the module in /usr/lib/python3/dist-packages"
    for f in /usr/lib/python3/dist-packages/ruziveduz_sweep.py /usr/bin/ruziveduz-sweep \
        /usr/share/man/man1/ruziveduz-sweep.1.gz; do
        grep -qx "$f" "$work/python-contents" || fail "python3-ruziveduz lacks $f"
    done
    python_depends=$(dpkg-deb --field "$python_deb" Depends)
    for dep in 'python3 (>=' 'python3 (<<' python3-numpy python3-distributed python3-pandas libc6; do
        [[ "$python_depends" == *"$dep"* ]] || fail "python3-ruziveduz does not depend on $dep"
    done
    packages+=(python3-ruziveduz)
else
    note "no python3-ruziveduz package (Python module not built?): its checks are skipped"
fi

step "checking the packages with lintian (no errors allowed; warnings are shown)"
# Warnings and information are printed for a look; only errors fail the check.
lintian_status=0
lintian --tag-display-limit 0 --fail-on error "$deb" ${python_deb:+"$python_deb"} >"$work/lintian.log" 2>&1 ||
    lintian_status=$?
grep -v 'running with root privileges is not recommended' "$work/lintian.log" | sed 's/^/   /' || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (above)"
note "no errors"

step "installing ${packages[*]} with apt-get"
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qx 'install ok installed'; then
        note "$p $(dpkg-query -W -f='${Version}' "$p") is installed already: it is replaced, and removed at the end"
    fi
done
# Assume responsibility for removing them from here on, even when apt-get stops half-way.
installed_by_us=1
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" ${python_deb:+"$python_deb"} \
    >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install $deb $python_deb"; }
: >"$work/files"
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" | grep -qx 'install ok installed' || fail "dpkg does not list $p as installed"
    dpkg-query -L "$p" >>"$work/files"
done
note "installed $(wc -l <"$work/files") paths"

step "checking the installed binaries' and module's libraries"
for program in /usr/bin/ruziveduz /usr/bin/ruziveduz-batch /usr/lib/python3/dist-packages/ruziveduz.cpython-*.so; do
    [ -e "$program" ] || continue
    if ldd "$program" | grep -q 'not found'; then
        ldd "$program" >&2
        fail "$program needs a library that is not installed"
    fi
    if readelf -d "$program" | grep -qE 'R(UN)?PATH'; then
        fail "$program still carries a run path into the build tree"
    fi
    note "$program: $(file -b "$program" | cut -d, -f1-2)"
done

if [ "$has_batch" -eq 1 ]; then
    step "running the installed ruziveduz-batch on a sample script"
    cat >"$work/sample.txt" <<EOF
# a hundred agents swarming for a few ticks
create
swarming on
tick 10
state
labels
png $work/frame.png
EOF
    batch_status=0
    (cd "$work" && /usr/bin/ruziveduz-batch sample.txt) >"$work/batch.out" 2>"$work/batch.err" || batch_status=$?
    [ "$batch_status" -eq 0 ] || { cat "$work/batch.err" >&2; fail "ruziveduz-batch exited with status $batch_status"; }
    [ ! -s "$work/batch.err" ] || { cat "$work/batch.err" >&2; fail "ruziveduz-batch reported errors"; }
    grep -qx 'agents 100' "$work/batch.out" || { head -3 "$work/batch.out" >&2; fail "state did not print 'agents 100'"; }
    agent_lines=$(grep -cE '^[0-9]+ -?[0-9]+ -?[0-9]+ ' "$work/batch.out" || true)
    [ "$agent_lines" -eq 100 ] || fail "state printed $agent_lines agent lines, not 100"
    grep -q '^count=100 ' "$work/batch.out" || fail "labels did not print count=100"
    file -b "$work/frame.png" | grep -q '^PNG image data, 800 x 600' || fail "png did not write an 800x600 PNG"
    note "agents 100, 100 agent lines, $(grep '^count=' "$work/batch.out"), frame $(file -b "$work/frame.png" | cut -d, -f2)"

    # Video goes through FFmpeg's libraries, which the package pulls in through its dependencies.
    [[ "$depends" == *libavcodec* && "$depends" == *libavformat* ]] ||
        fail "Depends does not list FFmpeg's libavcodec and libavformat"
    video_status=0
    printf 'create\ntick 5\n' | /usr/bin/ruziveduz-batch --video "$work/clip.mp4" >/dev/null 2>"$work/video.err" ||
        video_status=$?
    [ "$video_status" -eq 0 ] || { cat "$work/video.err" >&2; fail "ruziveduz-batch --video exited with status $video_status"; }
    file -b "$work/clip.mp4" | grep -q 'ISO Media' || fail "--video did not write an MP4"
    note "video: $(file -b "$work/clip.mp4")"
fi

if [ -n "$python_deb" ]; then
    step "importing the installed module with Debian's python3"
    # Another python3 may come first on PATH (pyenv, a virtual environment); the package is for Debian's.
    (cd "$work" && env -u PYTHONPATH /usr/bin/python3 -c 'import ruziveduz') >"$work/python.out" 2>&1 ||
        { cat "$work/python.out" >&2; fail "python3 -c 'import ruziveduz'"; }
    cat >"$work/module.py" <<'EOF'
import ruziveduz

assert ruziveduz.__file__.startswith("/usr/lib/python3/dist-packages/"), ruziveduz.__file__
sim = ruziveduz.Simulation()
sim.create()
sim.swarming = True
sim.tick(10)
st, frame = sim.state(), sim.frame()
assert st.shape == (100,) and frame.shape == (600, 800, 3), (st.shape, frame.shape)
assert sim.labels()["count"] == "100"
print(f"{ruziveduz.__file__}: 100 agents, frame {frame.shape[1]}x{frame.shape[0]}")
EOF
    (cd "$work" && env -u PYTHONPATH /usr/bin/python3 module.py) >"$work/python.out" 2>&1 ||
        { cat "$work/python.out" >&2; fail "the installed Python module"; }
    note "$(tail -1 "$work/python.out")"

    step "running the installed ruziveduz-sweep on a small experiment (a local Dask cluster of 2 workers)"
    printf '%s\n' 'script = "create"' 'ticks = 20' 'every = 10' 'replicates = 2' '[parameters]' \
        'swarming = [true, false]' >"$work/experiment.toml"
    (cd "$work" && env -u PYTHONPATH /usr/bin/ruziveduz-sweep experiment.toml --out table.csv --workers 2) \
        >"$work/sweep.out" 2>&1 || { cat "$work/sweep.out" >&2; fail "ruziveduz-sweep"; }
    rows=$(($(wc -l <"$work/table.csv") - 1))
    [ "$rows" -eq 8 ] || fail "the sweep's table has $rows rows, not 8 (4 runs, 2 samples each)"
    head -1 "$work/table.csv" | grep -q '^run,swarming,seed,tick,' ||
        fail "the sweep's table starts: $(head -1 "$work/table.csv")"
    env -u PYTHONPATH /usr/bin/ruziveduz-sweep "$work/experiment.toml" --show 3 | grep -qx 'swarming off' ||
        fail "ruziveduz-sweep --show 3 does not show the line 'swarming off'"
    note "4 runs, 8 rows: $(head -1 "$work/table.csv" | cut -c1-60)..."
fi

step "starting the installed ruziveduz under xvfb-run for $run_seconds seconds"
# The window must come up and keep running; Qt under Xvfb has no window manager to close it, so it is terminated.
# shellcheck disable=SC2016 # the inner script expands its own variables
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    # Users get the real X11 path, whatever platform the environment names in QT_QPA_PLATFORM.
    env -u QT_QPA_PLATFORM /usr/bin/ruziveduz >"$1" 2>&1 &
    pid=$!
    sleep "$2"
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "ruziveduz ended by itself with status $?" >&2
        exit 1
    fi
    status=0
    if command -v xdotool >/dev/null; then
        # The desktop entry promises StartupWMClass=ruziveduz: the window must carry that class.
        if ! xdotool search --classname "^ruziveduz\$" >/dev/null; then
            echo "no window with the class name ruziveduz" >&2
            status=1
        fi
    fi
    kill -TERM "$pid"
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit "$status"
' check "$work/desktop.log" "$run_seconds" || { cat "$work/desktop.log" >&2; fail "the desktop program under xvfb-run"; }
note "it ran for $run_seconds seconds and was terminated"

step "validating the installed desktop entry and icons"
desktop-file-validate /usr/share/applications/ruziveduz.desktop || fail "desktop-file-validate"
grep -qx 'Exec=ruziveduz' /usr/share/applications/ruziveduz.desktop || fail "the desktop entry does not run ruziveduz"
for f in /usr/share/icons/hicolor/scalable/apps/ruziveduz.svg /usr/share/icons/hicolor/48x48/apps/ruziveduz.png; do
    [ -s "$f" ] || fail "$f is missing"
done
file -b /usr/share/icons/hicolor/256x256/apps/ruziveduz.png | grep -q 'PNG image data, 256 x 256' ||
    fail "the 256x256 icon is not a 256x256 PNG"
note "valid"

step "finding the man pages"
man_pages=(ruziveduz)
[ "$has_batch" -eq 1 ] && man_pages+=(ruziveduz-batch)
[ -n "$python_deb" ] && man_pages+=(ruziveduz-sweep)
if grep -rqsE '^\s*path-exclude\s*=?\s*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
    # Slim container images tell dpkg to drop man pages; the package still holds them (checked above).
    note "SKIPPED: dpkg on this machine does not install man pages (path-exclude in /etc/dpkg/dpkg.cfg.d)"
else
    for page in "${man_pages[@]}"; do
        path=$(man -w "$page") || fail "man -w $page finds no page"
        note "$page: $path"
        zcat "$path" | grep -q "^\.TH" || fail "$path is not a man page"
    done
fi

step "removing ${packages[*]} with apt-get"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${packages[@]}" >"$work/remove.log" 2>&1 ||
    { cat "$work/remove.log" >&2; fail "apt-get remove ${packages[*]}"; }
installed_by_us=0
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'installed'; then
        fail "dpkg still lists $p: $(dpkg-query -W -f='${Status}' "$p")"
    fi
done
left=()
while IFS= read -r path; do
    # Directories such as /usr/bin are shared with other packages; only the package's own files must be gone.
    if [ -e "$path" ] && [ ! -d "$path" ]; then left+=("$path"); fi
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "files left behind: ${left[*]}"
if man -w ruziveduz >/dev/null 2>&1; then fail "man still finds ruziveduz"; fi
note "no file of the package is left"

printf '\npackage-check: all checks passed (%s)\n' "$(basename "$deb")${python_deb:+, $(basename "$python_deb")}"
