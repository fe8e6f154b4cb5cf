#!/usr/bin/env bash
# Skelland beside LSP Para Equalizer x32 Stereo in one plain LV2 host: installs the EQ (Debian's
# lsp-plugins-lv2, which only this benchmark needs) and runs build/skelland_eq_comparison, which the test
# command builds. An earlier build's LV2 bundle given as SKELLAND_BEFORE_LV2 is measured in the same run.
#   benchmarks/eq-comparison.sh [seconds, default 180] [runs, default 3]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

install_packages lsp-plugins-lv2
binary="$repo_root/build/skelland_eq_comparison"
if [ ! -x "$binary" ]; then
    echo "$binary is not built: run scripts/test.sh first" >&2
    exit 1
fi
"$binary" "$@"
