# Shared by run.sh and test.sh: installs what is missing with apt-get and configures the build once.
set -euo pipefail

: "${HOME:?HOME must name your home folder: the plug-ins are installed in it}"
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${SKELLAND_BUILD_DIR:-$repo_root/build}"
# The compiler cache serves any checkout of the project on this machine: paths count from its parent.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$repo_root")}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo > /dev/null; then
        sudo "$@"
    else
        echo "Installing packages needs root: run this as root, or install sudo first." >&2
        exit 1
    fi
}

# Installs the Debian packages given that are not installed yet.
install_packages() {
    local missing=()
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# The packages each purpose needs, in one place. scripts/run.sh installs the first three lists,
# scripts/test.sh all but the demo's and the window measurement's.

# What building the plug-in and its tools needs; fonts and fontconfig so that text renders;
# rsvg-convert (the icon's PNG sizes), dpkg-dev and file (the Debian package's dependencies).
build_packages=(
    g++ cmake ninja-build pkg-config ccache patch
    juce-modules-source libhwy-dev libexpat1-dev
    fontconfig-config fonts-dejavu-core
    librsvg2-bin dpkg-dev file
)

# The spoken demo's voice.
demo_packages=(espeak-ng)

# tools/window/window-cpu.sh, which measures the open window's cost on a virtual display.
window_measure_packages=(xvfb xauth x11-utils xdotool twm)

# What only the tests and benchmarks need: GoogleTest, Google Benchmark, the LV2 host library and its
# tools, Xlib (the LV2 host test opens the plug-in's window), the terrain generator's Python, a virtual
# display for the Standalone app, the plug-in's window and their screenshots, a window manager that
# minimises a window there (twm), and jalv with a JACK server (the LV2 reference host, run on JACK's
# dummy driver).
test_packages=(
    libgtest-dev libbenchmark-dev liblilv-dev lv2-dev sordi libx11-dev
    python3-gdal python3-numpy gdal-bin
    xvfb xauth x11-utils x11-apps netpbm twm
    jalv jackd2
)

# What checks the Debian package as Debian checks its own.
package_check_packages=(lintian desktop-file-utils appstream man-db lilv-utils)

# The sanitizer build (ASan + UBSan, with the libFuzzer targets) needs Debian's clang, its runtime and
# llvm-symbolizer: the leak suppressions name functions, which only a symbolized report shows.
sanitizer_packages=(clang-14 libclang-rt-14-dev llvm-14)
sanitize_dir="${SKELLAND_SANITIZE_BUILD_DIR:-$repo_root/build-sanitize}"
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer

# Leaks in the libraries the tests host plug-ins with are not ours; nothing of ours is suppressed.
sanitizer_environment=(
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    LSAN_OPTIONS="suppressions=$repo_root/tests/sanitizer/lsan.supp:print_suppressions=0"
    ASAN_SYMBOLIZER_PATH="$symbolizer"
    UBSAN_SYMBOLIZER_PATH="$symbolizer"
)

require_symbolizer() {
    if [ ! -x "$symbolizer" ]; then
        echo "$symbolizer is missing (Debian's llvm-14): without it the sanitizers' reports name no" \
            "functions and the leak suppressions match nothing." >&2
        exit 1
    fi
}

configure_and_build_sanitized() {
    require_symbolizer
    if [ ! -f "$sanitize_dir/build.ninja" ]; then
        CC=clang-14 CXX=clang++-14 cmake -S "$repo_root" -B "$sanitize_dir" -G Ninja \
            -DCMAKE_BUILD_TYPE=Release -DSKELLAND_SANITIZE=ON
    fi
    # Tools built and run during the build (the LV2 metadata generator) are sanitized too.
    env "${sanitizer_environment[@]}" cmake --build "$sanitize_dir" --parallel "$(nproc)" "$@"
}

run_sanitized_tests() {
    require_symbolizer
    env "${sanitizer_environment[@]}" \
        ctest --test-dir "$sanitize_dir" --output-on-failure --parallel "$(nproc)" "$@"
}

# Configures the Release tree once and builds the targets given (all without any). The first
# argument, tests or no-tests, says whether the tests are built: a tree made without them gets them
# when they are asked for, and keeps them once it has them.
configure_and_build() {
    local with_tests=OFF
    if [ "$1" = tests ]; then
        with_tests=ON
    fi
    shift
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELLAND_BUILD_TESTS=$with_tests
    elif [ "$with_tests" = ON ] && ! grep -q '^SKELLAND_BUILD_TESTS:BOOL=ON$' "$build_dir/CMakeCache.txt"; then
        cmake -S "$repo_root" -B "$build_dir" -DSKELLAND_BUILD_TESTS=ON
    fi
    cmake --build "$build_dir" --parallel "$(nproc)" "$@"
}
