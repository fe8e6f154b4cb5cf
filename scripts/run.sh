#!/usr/bin/env bash
# Builds Skelland (Release), installs the VST3 and LV2 plug-ins for the current user and renders a short
# spoken demo through the effect at a few distances, and a fly-by with its plot.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${build_packages[@]}" "${demo_packages[@]}" "${window_measure_packages[@]}"
# No tests here: what only the tests need is installed by scripts/test.sh.
configure_and_build no-tests --target Skelland_VST3 Skelland_LV2 Skelland_Standalone skelland-render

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

# A car passing at 30 m/s (108 km/h), 15 m from the listener at 3 s: its sound takes time to arrive, so
# it is Doppler-shifted, and the air takes more of its highs the further away it is.
"$render" "$demo_dir/speech.wav" "$demo_dir/flyby.wav" --pass-by 30m/s,15m,3s --propagation \
    --temperature 20C --humidity 50% --distance-att 6dB --gain +6dB --plot "$demo_dir/flyby.png" -q

echo
echo "Installed: $HOME/.vst3/Skelland.vst3 and $HOME/.lv2/Skelland.lv2"
echo "Standalone app: $artefacts/Standalone/Skelland"
echo "Demo renders (dry speech, then 10 m, 300 m, 2 km and 8 km away) and their responses:"
ls -1 "$demo_dir"/speech*.wav "$demo_dir"/response-*.png
echo "A fly-by (the speech passing at 30 m/s, 15 m away) and its plot:"
ls -1 "$demo_dir"/flyby.wav "$demo_dir"/flyby.png
