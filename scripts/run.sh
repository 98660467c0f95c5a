#!/usr/bin/env bash
# scripts/run.sh: the main job, set-up included: Debian packages, .venv, build and install the
# wheel, then run examples/sample_backtest.py on the bundled sample series. Arguments are passed
# on to the example (a CSV file of bars in the same columns).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

ensure_system_packages
ensure_venv
build_wheel
install_wheel "$VENV_PY"

step "examples/sample_backtest.py"
# -P: the installed wheel, not anything beside the example, provides the modules.
"$VENV_PY" -P "$ROOT/examples/sample_backtest.py" "$@"
