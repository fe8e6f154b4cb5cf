# Applies our JUCE patches once more to the system's JUCE (a JUCE upgraded after configuring is caught
# here, not only at the next configuration).
cmake_minimum_required(VERSION 3.22)
foreach(variable SOURCE_DIR JUCE_MODULES_DIR WORK_DIR)
    if(NOT IS_ABSOLUTE "${${variable}}")
        message(FATAL_ERROR "${variable} must name a folder (-D${variable}=... before -P)")
    endif()
endforeach()
include("${SOURCE_DIR}/juce-patches/JucePatches.cmake")

# What an earlier run may have left: a stray file, a link to a folder elsewhere (whose files must
# survive: the clearing removes the link, never goes through it), a dangling link.
set(elsewhere "${WORK_DIR}.elsewhere")
file(REMOVE_RECURSE "${elsewhere}")
file(WRITE "${elsewhere}/sentinel" "kept")
file(WRITE "${WORK_DIR}/juce_gui_basics/stray.cpp" "stray")
file(CREATE_LINK "${elsewhere}" "${WORK_DIR}/juce_gui_basics/linked" SYMBOLIC)
file(CREATE_LINK "${WORK_DIR}/nowhere" "${WORK_DIR}/juce_gui_basics/dangling" SYMBOLIC)

skelland_apply_juce_patches("${JUCE_MODULES_DIR}" "${WORK_DIR}")

foreach(leftover stray.cpp linked dangling)
    if(EXISTS "${WORK_DIR}/juce_gui_basics/${leftover}" OR IS_SYMLINK "${WORK_DIR}/juce_gui_basics/${leftover}")
        message(FATAL_ERROR "juce_gui_basics/${leftover}, left by an earlier run, is still there")
    endif()
endforeach()
if(NOT EXISTS "${elsewhere}/sentinel")
    message(FATAL_ERROR "clearing the patched tree removed a file behind a link")
endif()
file(REMOVE_RECURSE "${elsewhere}")

# A destination that is no absolute folder of its own is refused before anything is cleared.
execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${SOURCE_DIR} -DJUCE_MODULES_DIR=${JUCE_MODULES_DIR}
                        -P "${CMAKE_CURRENT_LIST_DIR}/JucePatchesRefusesTest.cmake"
                RESULT_VARIABLE refused OUTPUT_QUIET ERROR_QUIET)
if(refused EQUAL 0)
    message(FATAL_ERROR "patching into a relative folder was not refused")
endif()
foreach(file IN LISTS SKELLAND_JUCE_PATCHED_FILES)
    file(STRINGS "${WORK_DIR}/${file}" mends REGEX "Skelland:")
    list(LENGTH mends count)
    if(count EQUAL 0)
        message(FATAL_ERROR "${file} carries none of our mends after patching")
    endif()
    message(STATUS "${file}: ${count} mends")
endforeach()
