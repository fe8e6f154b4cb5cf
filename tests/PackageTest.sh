#!/usr/bin/env bash
# Checks the Debian package the way Debian checks its own. One step per CTest test:
#   PackageTest.sh build    <work dir> <package> <cpack config> <binary>...  makes the package unless the one
#                                                                             there is newer than every binary
#   PackageTest.sh contents <work dir> <package> <version>     unpacks it into <work dir>/root; fields, files
#   PackageTest.sh lintian  <work dir> <package>               no error or warning (output in <work dir>)
#   PackageTest.sh metadata <work dir>                         desktop-file-validate, appstreamcli validate
#   PackageTest.sh programs <work dir>                         the unpacked programs run
#   PackageTest.sh install  <work dir> <package> <skelland_tests>
#                              as root: dpkg -i, the plug-ins load from the system folders, dpkg -r leaves
#                              no file behind; skipped (77) when not root or when Skelland is installed already
set -euo pipefail

step="$1"
work_dir="$2"
root="$work_dir/root"
app_id=com.brantock.skelland
icon_sizes=(16 22 24 32 48 64 128 256)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

need() {
    for program in "$@"; do
        command -v "$program" > /dev/null ||
            fail "$program is not installed (bash scripts/test.sh installs what the package checks need)"
    done
}

# ---------------------------------------------------------------------------------------------
build_package() {
    local package="$1" cpack_config="$2"
    shift 2
    if [ -f "$package" ]; then
        local stale=""
        for binary in "$@"; do
            [ "$package" -nt "$binary" ] || stale="$binary"
        done
        if [ -z "$stale" ]; then
            echo "$package is newer than every binary it holds"
            return
        fi
        echo "$stale is newer than $package: packaging again"
    fi
    need cpack dpkg-shlibdeps file
    (cd "$(dirname "$cpack_config")" && cpack --config "$cpack_config")
    [ -f "$package" ] || fail "cpack made no $package"
}

# ---------------------------------------------------------------------------------------------
check_contents() {
    local package="$1" version="$2"
    need dpkg-deb dpkg-parsechangelog
    rm -rf "$root"
    mkdir -p "$root"
    dpkg-deb -x "$package" "$root"

    field() { dpkg-deb -f "$package" "$1"; }
    [ "$(field Package)" = skelland ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
    [ "$(field Section)" = sound ] || fail "Section: $(field Section)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    local depended
    depended="$(field Depends | tr ',' '\n' | sed -E 's/^ +//; s/[ (].*//')"
    for dependency in libc6 libstdc++6 libfreetype6 libasound2 fontconfig-config fonts-dejavu-core; do
        echo "$depended" | grep -qxF "$dependency" || fail "Depends lacks $dependency: $(field Depends)"
    done

    local vst3_architecture
    vst3_architecture="$(uname -m)-linux"
    local expected=(
        usr/bin/skelland usr/bin/skelland-render usr/bin/skelland-snapshot
        "usr/lib/vst3/Skelland.vst3/Contents/$vst3_architecture/Skelland.so"
        usr/lib/lv2/Skelland.lv2/manifest.ttl usr/lib/lv2/Skelland.lv2/dsp.ttl usr/lib/lv2/Skelland.lv2/ui.ttl
        usr/lib/lv2/Skelland.lv2/libSkelland.so
        usr/share/man/man1/skelland.1.gz usr/share/man/man1/skelland-render.1.gz
        usr/share/man/man1/skelland-snapshot.1.gz
        "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml"
        "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
        usr/share/doc/skelland/copyright usr/share/doc/skelland/changelog.gz
    )
    for size in "${icon_sizes[@]}"; do
        expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
    done
    for path in "${expected[@]}"; do
        [ -f "$root/$path" ] || fail "the package lacks /$path"
    done
    local outside
    outside="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
    [ -z "$outside" ] || fail "the package puts files outside /usr: $outside"

    # Every file that names the version names the project's.
    zcat "$root/usr/share/doc/skelland/changelog.gz" > "$work_dir/changelog"
    [ "$(dpkg-parsechangelog -l "$work_dir/changelog" -S Version)" = "$version" ] ||
        fail "the changelog's latest entry is not for $version: add one to packaging/changelog"
    grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
        fail "the metainfo's release is not $version"
    for page in skelland skelland-render skelland-snapshot; do
        zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH .*\"Skelland $version\"" ||
            fail "the manual page $page(1) is not marked with version $version"
    done

    echo "$(basename "$package"): $(stat -c %s "$package") bytes, installed size $(field Installed-Size) KiB"
    echo "Depends: $(field Depends)"
}

# ---------------------------------------------------------------------------------------------
run_lintian() {
    local package="$1" status=0
    need lintian
    lintian --fail-on error,warning --display-info --display-experimental --pedantic --tag-display-limit 0 "$package" \
        > "$work_dir/lintian.txt" 2>&1 || status=$?
    # lintian warns that it runs as root, which is how CI runs everything: not a finding.
    sed -i '/running with root privileges is not recommended/d' "$work_dir/lintian.txt"
    cat "$work_dir/lintian.txt"
    [ "$status" -eq 0 ] || fail "lintian reports errors or warnings, or failed ($status)"
    echo "lintian: no error and no warning ($(grep -c '^[IPX]:' "$work_dir/lintian.txt" || true) other tags)"
}

# ---------------------------------------------------------------------------------------------
check_metadata() {
    need desktop-file-validate appstreamcli file
    desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
    appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml"
    appstreamcli validate-tree --no-net "$root"
    # The entry starts a program the package holds, with an icon it holds.
    grep -qx "Exec=skelland" "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry's Exec"
    grep -qx "Icon=$app_id" "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry's Icon"
    for size in "${icon_sizes[@]}"; do
        local png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
        file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
    done
}

# ---------------------------------------------------------------------------------------------
check_programs() {
    local bin="$root/usr/bin" out="$work_dir/programs"
    rm -rf "$out"
    mkdir -p "$out"
    "$bin/skelland-render" --help > /dev/null
    "$bin/skelland-snapshot" --help > /dev/null
    "$bin/skelland-render" --generate 0.5 "$out/noise.wav" --distance 2km -q
    "$bin/skelland-render" "$out/noise.wav" "$out/far.wav" --distance 8km -q
    "$bin/skelland-render" --response "$out/response.png" --distance 300m -q
    "$bin/skelland-snapshot" "$out/window.png" --location death-valley > /dev/null
    file "$out/far.wav" | grep -q "WAVE audio" || fail "no WAV written: $(file -b "$out/far.wav")"
    file "$out/window.png" | grep -q "PNG image data, 640 x 800" || fail "no window picture: $(file -b "$out/window.png")"
    file "$out/response.png" | grep -q "PNG image data" || fail "no response picture"
    echo "the unpacked skelland-render and skelland-snapshot run"
}

# ---------------------------------------------------------------------------------------------
# What the folders of the package hold (each folder's own entries), /etc, and dpkg's records of skelland.
system_listing() {
    (cd "$root" && find . -type d) | while read -r folder; do
        find "/${folder#./}" -mindepth 1 -maxdepth 1 2> /dev/null || true
    done | sort -u
    find /etc -xdev 2> /dev/null | sort
    ls -1d /var/lib/dpkg/info/skelland.* 2> /dev/null || true
}

dpkg_waiting_for_lock() {
    for _ in $(seq 1 60); do
        if output="$("$@" 2>&1)"; then
            echo "$output"
            return 0
        fi
        if ! echo "$output" | grep -q "lock"; then
            echo "$output" >&2
            return 1
        fi
        sleep 5 # another apt-get or dpkg runs: wait for it
    done
    echo "$output" >&2
    return 1
}

check_install_and_removal() {
    local package="$1" tests_binary="$2"
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root: installing with dpkg is skipped (the unpacked package is tested)"
        exit 77
    fi
    if dpkg-query -W -f='${db:Status-Abbrev}' skelland 2> /dev/null | grep -q '^i'; then
        echo "Skelland is installed already ($(dpkg-query -W -f='${Version}' skelland)): left alone, skipped"
        exit 77
    fi

    need lv2ls
    system_listing > "$work_dir/before.txt"
    trap 'dpkg -r skelland > /dev/null 2>&1 || true' EXIT
    dpkg_waiting_for_lock dpkg -i "$package"
    dpkg-query -L skelland > "$work_dir/installed-files.txt"

    # Where hosts look: lilv's default path finds the LV2 plug-in; both formats load and process from the
    # system folders through JUCE's hosting.
    HOME="$work_dir" env -u LV2_PATH lv2ls | grep -qx "urn:brantock:skelland" || fail "lv2ls does not list the plug-in"
    SKELLAND_VST3_BUNDLE=/usr/lib/vst3/Skelland.vst3 SKELLAND_LV2_BUNDLE=/usr/lib/lv2/Skelland.lv2 \
        "$tests_binary" --gtest_filter='Formats/PluginHosting.*' --gtest_brief=1
    /usr/bin/skelland-render --help > /dev/null
    if command -v man > /dev/null; then
        [ "$(man -w skelland-render)" = /usr/share/man/man1/skelland-render.1.gz ] || fail "man does not find skelland-render(1)"
    fi

    dpkg_waiting_for_lock dpkg -r skelland
    trap - EXIT
    if dpkg-query -W -f='${db:Status-Abbrev}' skelland 2> /dev/null | grep -q '^[ic]'; then
        fail "dpkg still records skelland: $(dpkg-query -W -f='${db:Status-Abbrev}' skelland)"
    fi
    system_listing > "$work_dir/after.txt"
    if ! diff "$work_dir/before.txt" "$work_dir/after.txt" > "$work_dir/left-behind.txt"; then
        cat "$work_dir/left-behind.txt" >&2
        fail "installing and removing the package changed the system's files (above)"
    fi
    echo "dpkg -i and dpkg -r: $(wc -l < "$work_dir/installed-files.txt") paths installed, none left behind"
}

case "$step" in
    build) build_package "${@:3}" ;;
    contents) check_contents "$3" "$4" ;;
    lintian) run_lintian "$3" ;;
    metadata) check_metadata ;;
    programs) check_programs ;;
    install) check_install_and_removal "$3" "$4" ;;
    *) fail "unknown step $step" ;;
esac
