#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${build_packages[@]}" lilv-utils python3-gdal python3-numpy gdal-bin \
    xvfb xauth x11-utils x11-apps netpbm
configure_and_build
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
