#!/usr/bin/env bash
# scripts/run.sh: the main job, set-up included: Debian packages, .venv, build and install the
# wheel and pandas (the example reads its CSV with it), then run examples/sample_backtest.py on the
# bundled sample series. Arguments are passed on to the example (a CSV file of bars in the same
# columns, --pine OUT.pine).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

ensure_system_packages
ensure_venv
build_wheel
install_wheel "$VENV_PY"
"$VENV_PY" -m pip install -qq pandas || die "installing pandas into $VENV_PY failed"

step "examples/sample_backtest.py"
# -P: the installed wheel, not anything beside the example, provides the modules.
"$VENV_PY" -P "$ROOT/examples/sample_backtest.py" "$@"
