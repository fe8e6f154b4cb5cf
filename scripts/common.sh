# Shared by run.sh and test.sh: installs what is missing with apt-get and configures the build once.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${SKELLAND_BUILD_DIR:-$repo_root/build}"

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

# What building the plug-in, its tools and tests needs; fonts and fontconfig so that text renders.
build_packages=(
    g++ cmake ninja-build pkg-config ccache
    juce-modules-source libgtest-dev libbenchmark-dev libexpat1-dev
    fontconfig-config fonts-dejavu-core
)

configure_and_build() {
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$build_dir" --parallel "$(nproc)" "$@"
}
