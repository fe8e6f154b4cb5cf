#!/usr/bin/env bash
# Editing one of our JUCE patches patches JUCE's wrappers again at the next build. A scratch copy of the
# project is configured (without tests, nothing is compiled), one added line of a patch is changed, and
# the build's own look at its configuration (ninja's build.ninja step, which every build makes first)
# must patch the wrapper again.
#   JucePatchesRebuildTest.sh <project> <scratch folder>
set -euo pipefail

project="$1"
work_dir="$2"
patch_name=lv2-activate-resets.patch
patched_file=juce-patched/modules/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp

rm -rf "$work_dir"
mkdir -p "$work_dir/project"
tar -C "$project" --exclude='./.git' --exclude='./build*' --exclude='./out' -cf - . | tar -C "$work_dir/project" -xf -

cmake -S "$work_dir/project" -B "$work_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSKELLAND_BUILD_TESTS=OFF > "$work_dir/configure.log"
if grep -q "Skelland (edited):" "$work_dir/build/$patched_file"; then
    echo "the scratch build's wrapper carries the edit before it was made" >&2
    exit 1
fi

# The same number of lines: the patch still applies, with one comment reading otherwise.
sed -i '0,/^+.*Skelland:/s/^\(+.*\)Skelland:/\1Skelland (edited):/' "$work_dir/project/juce-patches/$patch_name"
grep -q "Skelland (edited):" "$work_dir/project/juce-patches/$patch_name"

ninja -C "$work_dir/build" build.ninja > "$work_dir/rebuild.log"
if ! grep -q "Skelland (edited):" "$work_dir/build/$patched_file"; then
    echo "after $patch_name was edited, the build still compiles the wrapper patched before" >&2
    cat "$work_dir/rebuild.log" >&2
    exit 1
fi
echo "the edited $patch_name was applied again by the next build"
rm -rf "$work_dir"
