#!/usr/bin/env bash
# Builds everything and runs every test; then builds the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) and runs them with the fuzz targets. Exits non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${build_packages[@]}" "${sanitizer_packages[@]}" lilv-utils liblilv-dev lv2-dev sordi python3-gdal python3-numpy \
    gdal-bin xvfb xauth x11-utils x11-apps netpbm
configure_and_build
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

configure_and_build_sanitized
run_sanitized_tests
