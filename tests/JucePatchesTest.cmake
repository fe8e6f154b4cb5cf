# Applies our JUCE patches once more to the system's JUCE (a JUCE upgraded after configuring is caught
# here, not only at the next configuration).
cmake_minimum_required(VERSION 3.22)
include("${SOURCE_DIR}/juce-patches/JucePatches.cmake")
skelland_apply_juce_patches("${JUCE_MODULES_DIR}" "${WORK_DIR}")
foreach(file IN LISTS SKELLAND_JUCE_PATCHED_FILES)
    file(STRINGS "${WORK_DIR}/${file}" mends REGEX "Skelland:")
    list(LENGTH mends count)
    if(count EQUAL 0)
        message(FATAL_ERROR "${file} carries none of our mends after patching")
    endif()
    message(STATUS "${file}: ${count} mends")
endforeach()
