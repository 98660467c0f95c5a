#!/usr/bin/env bash
# scripts/test.sh: all tests, set-up included, also on a fresh Debian machine:
#   1. Debian packages, .venv with the build tools
#   2. one abi3 manylinux wheel, audited by abi3audit and auditwheel and checked for its tags and
#      for what its files need at run time (only glibc and each other)
#   3. a source build with utf8proc hidden, which must stop naming libutf8proc-dev
#   4. the GoogleTest suite (warnings are errors)
#   5. the pytest suite against the installed wheel, on the .venv interpreter and then, with the
#      same wheel, in a fresh venv of every other pyenv CPython >= 3.11
#   6. the GoogleTest and pytest suites against a build with AddressSanitizer and UBSan
# Any failure stops the run with a non-zero exit.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

audit_wheel() {
    step "audit $(basename "$WHEEL")"
    local report="$ROOT/build/abi3audit.json" policy="$ROOT/build/auditwheel.json"
    mkdir -p "$ROOT/build"
    # --strict: an object that cannot be audited fails too; any violation exits non-zero. The
    # report is read either way, for the names of the offending symbols.
    local status=0
    "$VENV/bin/abi3audit" --strict --summary --report -o "$report" "$WHEEL" || status=$?
    "$VENV/bin/auditwheel" show --json "$WHEEL" >"$policy" 2>"$policy.log" ||
        die "auditwheel cannot analyse the wheel: $(cat "$policy.log")"
    "$VENV_PY" "$ROOT/scripts/check_wheel.py" "$WHEEL" "$report" "$policy" || die "the wheel fails its checks"
    ((status == 0)) || die "abi3audit failed (exit $status)"
}

# A source build on a machine without utf8proc must stop at configure time naming the Debian
# package. An empty pkg-config search path hides libutf8proc as a missing package would.
source_build_without_utf8proc() {
    step "a source build without utf8proc stops, naming libutf8proc-dev"
    local empty log="$ROOT/build/no-utf8proc.log" status=0
    empty="$(mktemp -d)"
    rm -rf "$ROOT/build/no-utf8proc"
    (cd "$ROOT" && env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$empty" "$VENV_PY" -m pip wheel . -w "$empty" \
        --no-deps --no-build-isolation -Cbuild-dir=build/no-utf8proc) >"$log" 2>&1 || status=$?
    ((status != 0)) || die "the build without utf8proc went through (see $log)"
    grep -q "libutf8proc-dev" "$log" || die "the failed build does not name libutf8proc-dev (see $log)"
    echo "stopped at configure time, naming libutf8proc-dev"
    rm -rf "$empty" "$ROOT/build/no-utf8proc"
}

cpp_tests() {
    local dir="$ROOT/build/ctest"
    step "GoogleTest suite ($dir)"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELTO_BUILD_TESTS=ON -DZELTO_WERROR=ON \
        -DPython_EXECUTABLE="$VENV_PY" >/dev/null || die "cmake configure of $dir failed"
    cmake --build "$dir" || die "C++ build failed"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" || die "C++ tests failed"
}

# Runs the pytest suite with interpreter $1 outside the source tree (and with -P, so the working
# directory is not on sys.path either): only the installed wheel can be imported. -rs: a skipped
# test says why.
python_tests() {
    local py=$1 where
    step "pytest on $("$py" -V 2>&1) ($py)"
    where="$(mktemp -d)"
    (cd "$where" && "$py" -P - <<'EOF') || die "the modules do not import from the installed wheel"
import pathlib, sysconfig
import _lib, zelto_core
site = pathlib.Path(sysconfig.get_path("platlib")).resolve()
for module in (zelto_core, _lib):
    path = pathlib.Path(module.__file__).resolve()
    if site not in path.parents:
        raise SystemExit(f"{module.__name__} comes from {path}, not from {site}")
print("importing zelto_core and _lib from", site)
EOF
    (cd "$where" && "$py" -P -m pytest "$ROOT/tests/python" -p no:cacheprovider -q -rs) ||
        die "pytest failed on $("$py" -V 2>&1)"
    rm -rf "$where"
}

# The library, its modules and the GoogleTest suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer; both suites run against that build. The interpreter is not built
# with ASan, so its runtime is preloaded, and leak checks are left to the C++ suite: the
# interpreter keeps its own allocations to the end. Reports also go to files, so that one in a
# child process whose failure a test expects fails the run all the same.
sanitizer_tests() {
    local dir="$ROOT/build/asan" reports="$ROOT/build/asan-reports" started=$SECONDS where runtime
    step "sanitizer build ($dir): GoogleTest and pytest under ASan and UBSan"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=ON -DZELTO_BUILD_TESTS=ON \
        -DZELTO_WERROR=ON -DPython_EXECUTABLE="$VENV_PY" >/dev/null || die "cmake configure of $dir failed"
    cmake --build "$dir" || die "sanitizer build failed"
    rm -rf "$reports" && mkdir -p "$reports"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
    ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan" \
        ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" ||
        die "C++ tests failed under the sanitizers (reports in $reports)"
    runtime="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
    where="$(mktemp -d)"
    (cd "$where" && ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan" LD_PRELOAD="$runtime" PYTHONPATH="$dir" \
        "$VENV_PY" -P -c 'import zelto_core, sys; sys.exit(not zelto_core.__file__.startswith(sys.argv[1]))' "$dir") ||
        die "the modules of $dir do not import under the sanitizers (reports in $reports)"
    (cd "$where" && ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan" LD_PRELOAD="$runtime" PYTHONPATH="$dir" \
        "$VENV_PY" -P -m pytest "$ROOT/tests/python" -p no:cacheprovider -q -rs) || {
        # pytest keeps a crashed test's stderr to itself: the report files say what the sanitizer saw
        cat "$reports"/* >&2 2>/dev/null
        die "pytest failed under the sanitizers (reports in $reports)"
    }
    rm -rf "$where"
    unset UBSAN_OPTIONS
    if compgen -G "$reports/*" >/dev/null; then
        cat "$reports"/* >&2
        die "the sanitizers reported the findings above"
    fi
    echo "no sanitizer reports ($((SECONDS - started)) s)"
}

ensure_system_packages libgtest-dev
ensure_venv
build_wheel
audit_wheel
source_build_without_utf8proc
cpp_tests

install_wheel "$VENV_PY" test
python_tests "$VENV_PY"
tested=("$(python_version "$VENV_PY")")
for py in $(other_pythons); do
    version="$(python_version "$py")"
    step "fresh venv for Python $version"
    make_venv "$ROOT/build/venv-$version" "$py" fresh
    install_wheel "$ROOT/build/venv-$version/bin/python" test
    python_tests "$ROOT/build/venv-$version/bin/python"
    tested+=("$version")
done
sanitizer_tests

step "all tests passed: $(basename "$WHEEL") audited; C++ suite; pytest on Python ${tested[*]}; both under ASan and UBSan"
