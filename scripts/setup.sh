# scripts/setup.sh: the set-up shared by run.sh and test.sh; source it, then call the steps you need.
#
#   ensure_system_packages [PKG...]  Debian packages of the build and PKGs; apt-get only if one is missing
#   ensure_venv              .venv on the newest pyenv CPython >= 3.11 (else python3), holding the
#                            build and audit tools of scripts/requirements-dev.txt
#   build_wheel              one abi3 manylinux wheel into dist/ (warnings are errors when CI=true)
#   install_wheel PY [test]  that wheel (with "test" also its [test] extra) for interpreter PY
#   make_venv DIR PY [fresh] a venv at DIR for interpreter PY
#   other_pythons            the other pyenv CPythons >= 3.11, one interpreter path a line
#
# Set-up is idempotent: on a machine that has everything it installs nothing and only rebuilds
# what changed (the wheel's CMake build dir is kept under build/).

set -Eeuo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv"
VENV_PY="$VENV/bin/python"
DIST="$ROOT/dist"
REQUIREMENTS="$ROOT/scripts/requirements-dev.txt"

# Debian packages the build needs; CMake (>= 3.26, newer than Debian 12's) and Ninja come from pip.
SYSTEM_PACKAGES=(g++ pkg-config libutf8proc-dev)

step() { printf '\n==> %s\n' "$*"; }
die() {
    printf '\nERROR: %s\n' "$*" >&2
    exit 1
}
trap 'die "command failed (exit $?) at ${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND"' ERR

as_root() {
    if [[ $(id -u) -eq 0 ]]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        die "need root (or sudo) to run: $*"
    fi
}

ensure_system_packages() {
    command -v dpkg-query >/dev/null || die "not a Debian system: install ${SYSTEM_PACKAGES[*]} by hand"
    local wanted=("${SYSTEM_PACKAGES[@]}" "$@") missing=() pkg
    # Without pyenv the venv comes from Debian's python3, which needs these for venvs and headers.
    [[ -n $(pyenv_pythons) ]] || wanted+=(python3-dev python3-venv)
    for pkg in "${wanted[@]}"; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null) == installed ]] || missing+=("$pkg")
    done
    if ((${#missing[@]} == 0)); then
        echo "system packages present: ${wanted[*]}"
        return
    fi
    step "apt-get install ${missing[*]}"
    # Its output (dpkg's included, which -qq leaves) goes to a log, shown only when a step fails.
    # Subshells, so that as_root's own die is logged and shown as well.
    local log="$ROOT/build/apt-get.log" failed=
    mkdir -p "$ROOT/build"
    (as_root apt-get update -qq) >"$log" 2>&1 || failed="apt-get update"
    [[ -n $failed ]] ||
        (as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}") \
            >>"$log" 2>&1 || failed="apt-get install ${missing[*]}"
    if [[ -n $failed ]]; then
        cat "$log" >&2
        die "$failed failed (its output above is also in $log)"
    fi
    echo "installed ${missing[*]} (apt-get output in $log)"
}

# All pyenv CPythons >= 3.11 (plain X.Y.Z names only: free-threaded builds cannot load abi3
# modules), oldest first, one interpreter path a line.
pyenv_pythons() {
    local pyenv root v
    if ! pyenv="$(command -v pyenv)"; then # not on PATH: its default place
        export PYENV_ROOT="${PYENV_ROOT:-${HOME:-/root}/.pyenv}"
        pyenv="$PYENV_ROOT/bin/pyenv"
    fi
    [[ -x $pyenv ]] || return 0
    root="$("$pyenv" root)"
    for v in $("$pyenv" versions --bare 2>/dev/null | sort -V); do
        [[ $v =~ ^3\.(1[1-9]|[2-9][0-9])\.[0-9]+$ && -x $root/versions/$v/bin/python ]] &&
            echo "$root/versions/$v/bin/python"
    done
    return 0
}

# The interpreter behind .venv: the newest pyenv CPython >= 3.11, else python3.
base_python() {
    local py
    py="$(pyenv_pythons | tail -n 1)"
    if [[ -z $py ]]; then
        py="$(command -v python3)" || die "no python3 and no pyenv CPython >= 3.11 found"
        "$py" -c 'import sys; sys.exit(sys.version_info < (3, 11))' ||
            die "$py is $("$py" -V 2>&1); CPython >= 3.11 is needed"
    fi
    echo "$py"
}

python_version() { "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'; }

# A venv at $1 for interpreter $2: kept when it exists for the same version, unless $3 is "fresh".
make_venv() {
    local dir=$1 py=$2 mode=${3:-reuse}
    if [[ $mode == fresh || ! -x $dir/bin/python ]] ||
        [[ $(python_version "$dir/bin/python" 2>/dev/null) != "$(python_version "$py")" ]]; then
        "$py" -m venv --clear "$dir" || die "could not create a venv with $py (Debian python3 needs python3-venv)"
    fi
}

ensure_venv() {
    local py
    py="$(base_python)"
    step "venv $VENV ($("$py" -V 2>&1))"
    make_venv "$VENV" "$py"
    "$VENV_PY" -m pip install -qq -r "$REQUIREMENTS" || die "pip install -r $REQUIREMENTS failed"
    export PATH="$VENV/bin:$PATH" # pip's cmake, ctest and ninja come first
}

# The wheel CMake builds is tagged linux_x86_64; the one in dist/ carries the manylinux tag that
# auditwheel finds for its files (scripts/tag_wheel.py says why it is retagged, not repaired).
build_wheel() {
    local werror=OFF raw_dir="$ROOT/build/wheel-raw"
    [[ ${CI:-} == true ]] && werror=ON
    step "build the wheel (ZELTO_WERROR=$werror)"
    rm -rf "$DIST" "$raw_dir"
    # No build isolation: the venv already holds the build tools, so nothing is downloaded per build.
    (cd "$ROOT" && "$VENV_PY" -m pip wheel . -q -w "$raw_dir" --no-deps --no-build-isolation \
        -Ccmake.define.ZELTO_WERROR="$werror") || die "wheel build failed"
    step "tag $(basename "$(wheel_path "$raw_dir")") for its manylinux policy"
    "$VENV_PY" "$ROOT/scripts/tag_wheel.py" "$(wheel_path "$raw_dir")" "$DIST" ||
        die "the wheel cannot be tagged manylinux"
    WHEEL="$(wheel_path)"
    echo "built $WHEEL"
}

# The one wheel in $1 (default dist/).
wheel_path() {
    local dir=${1:-$DIST}
    local wheels=("$dir"/zelto_core-*.whl)
    [[ -f ${wheels[0]} ]] || die "no wheel in $dir"
    ((${#wheels[@]} == 1)) || die "expected one wheel in $dir, found: ${wheels[*]}"
    echo "${wheels[0]}"
}

install_wheel() {
    local py=$1 wheel
    wheel="$(wheel_path)"
    if [[ ${2:-} == test ]]; then
        "$py" -m pip install -qq "$wheel[test]" || die "installing the test dependencies into $py failed"
    fi
    # Always replace an installed build of the same version number.
    "$py" -m pip install -qq --force-reinstall --no-deps "$wheel" || die "installing the wheel into $py failed"
}

other_pythons() {
    local base_version py
    base_version="$(python_version "$(base_python)")"
    for py in $(pyenv_pythons); do
        [[ $(python_version "$py") != "$base_version" ]] && echo "$py"
    done
    return 0
}
