#!/usr/bin/env bash
# Builds everything and the Debian package, and runs every test; then builds the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang) and runs them with the fuzz targets. Exits
# non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${build_packages[@]}" "${test_packages[@]}" "${package_check_packages[@]}" \
    "${sanitizer_packages[@]}"
configure_and_build tests
# The Debian package (build/skelland_<version>_<arch>.deb), which the package tests check; as root they
# also install it with dpkg and remove it again.
cmake --build "$build_dir" --target package
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

configure_and_build_sanitized
run_sanitized_tests
