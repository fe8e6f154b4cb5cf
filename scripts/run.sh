#!/usr/bin/env bash
# Builds Skelland (Release), installs the VST3 and LV2 plug-ins for the current user and renders a short
# spoken demo through the effect at a few distances.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Xvfb, xdotool and twm serve tools/window/window-cpu.sh, which measures the open window's cost.
install_packages "${build_packages[@]}" espeak-ng xvfb xauth x11-utils xdotool twm
configure_and_build --target Skelland_VST3 Skelland_LV2 Skelland_Standalone skelland-render

artefacts="$build_dir/Skelland_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Skelland.vst3" "$HOME/.lv2/Skelland.lv2"
cp -r "$artefacts/VST3/Skelland.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Skelland.lv2" "$HOME/.lv2/"

demo_dir="$repo_root/out/demo"
mkdir -p "$demo_dir"
espeak-ng -v en-gb -s 150 -w "$demo_dir/speech.wav" \
    "Can you hear me? I am calling to you from across the valley. The air takes the high notes first."
render="$build_dir/skelland-render"
for distance in 10m 300m 2km 8km; do
    "$render" "$demo_dir/speech.wav" "$demo_dir/speech-$distance.wav" --distance "$distance" \
        --temperature 20C --humidity 50% --distance-att 3dB --gain +12dB -q
    "$render" --response "$demo_dir/response-$distance.png" --distance "$distance" \
        --temperature 20C --humidity 50% -q
done

echo
echo "Installed: $HOME/.vst3/Skelland.vst3 and $HOME/.lv2/Skelland.lv2"
echo "Standalone app: $artefacts/Standalone/Skelland"
echo "Demo renders (dry speech, then 10 m, 300 m, 2 km and 8 km away) and their responses:"
ls -1 "$demo_dir"/*.wav "$demo_dir"/*.png
