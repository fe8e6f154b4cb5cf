# Run by JucePatchesTest.cmake: a destination that is no absolute folder of its own (here a relative
# name, which would otherwise be cleared wherever the caller stands) must be refused before anything is
# cleared; this script then fails, as it should.
cmake_minimum_required(VERSION 3.22)
include("${SOURCE_DIR}/juce-patches/JucePatches.cmake")
skelland_apply_juce_patches("${JUCE_MODULES_DIR}" "no-such-relative-folder")
