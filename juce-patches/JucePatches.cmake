# Our patches of JUCE's plug-in wrappers and of its Linux window (README.md here says what each mends
# and why). At configure time the few files they touch are copied from the system's JUCE into the build
# tree and patched there; the VST3 and LV2 plug-ins then compile the patched wrappers, and every target
# the patched window. The system's files are never changed, and no copy of JUCE goes into the
# repository. A patch that no longer applies (another JUCE version) stops the configuration with a
# message naming it.

set(SKELLAND_JUCE_PATCHES
    vst3-state-trailer.patch
    vst3-process-allocation.patch
    lv2-activate-resets.patch
    lv2-metadata.patch
    lv2-control-ports.patch
    linux-window-rests.patch)

# The files the patches touch, relative to JUCE's modules folder.
set(SKELLAND_JUCE_PATCHED_FILES
    juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    juce_audio_processors/format_types/juce_VST3Common.h
    juce_audio_plugin_client/LV2/juce_LV2_Client.cpp
    juce_gui_basics/native/juce_linux_Windowing.cpp
    juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp)

find_program(SKELLAND_PATCH_PROGRAM patch REQUIRED)

# Copies the files into `destination` and applies every patch to them, in order; fails loudly. The files
# are patched in a scratch folder and copied into place only where their text changed: their times then
# tell the build what to compile again, also when a patch is dropped (a plain copy of the system's file
# would keep its older time, and the build the objects patched before).
function(skelland_apply_juce_patches modules_dir destination)
    # The folder is cleared below: it must be one of its own, never the system's JUCE or a parent of
    # anything else.
    get_filename_component(destination_parent "${destination}" DIRECTORY)
    if(NOT IS_ABSOLUTE "${destination}" OR NOT IS_DIRECTORY "${modules_dir}/juce_core"
       OR destination_parent STREQUAL "/" OR destination_parent STREQUAL "" OR destination STREQUAL "${modules_dir}"
       OR destination MATCHES "^${modules_dir}/")
        message(FATAL_ERROR "skelland_apply_juce_patches: '${destination}' is no folder of its own to patch "
                            "the JUCE in '${modules_dir}' into")
    endif()

    # What an earlier configuration left that is not a file patched now goes: a dropped patch's copies
    # (which the build would go on compiling) and the links into the system's JUCE (relinked below, and
    # never written through).
    file(GLOB_RECURSE leftovers LIST_DIRECTORIES true "${destination}/*")
    set(patched_now ${SKELLAND_JUCE_PATCHED_FILES})
    list(TRANSFORM patched_now PREPEND "${destination}/")
    foreach(leftover IN LISTS leftovers)
        if(IS_SYMLINK "${leftover}" OR (NOT IS_DIRECTORY "${leftover}" AND NOT "${leftover}" IN_LIST patched_now))
            file(REMOVE "${leftover}")
        endif()
    endforeach()

    set(staging "${destination}.staging")
    file(REMOVE_RECURSE "${staging}")
    foreach(file IN LISTS SKELLAND_JUCE_PATCHED_FILES)
        get_filename_component(folder "${staging}/${file}" DIRECTORY)
        file(COPY "${modules_dir}/${file}" DESTINATION "${folder}")
    endforeach()
    foreach(patch IN LISTS SKELLAND_JUCE_PATCHES)
        execute_process(
            COMMAND "${SKELLAND_PATCH_PROGRAM}" -p1 --batch --forward --silent --no-backup-if-mismatch
                    -d "${staging}" -i "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${patch}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "The JUCE patch ${patch} does not apply to the JUCE in ${modules_dir} "
                                "(JUCE ${JUCE_VERSION}): check whether that JUCE mends the fault itself "
                                "(juce-patches/README.md says which fault each patch mends), then renew or "
                                "drop the patch.\n${output}")
        endif()
    endforeach()
    foreach(file IN LISTS SKELLAND_JUCE_PATCHED_FILES)
        get_filename_component(folder "${destination}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${staging}/${file}" "${destination}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${staging}")
endfunction()

# Completes `folder` of the patched tree: every file and folder in the system's JUCE that no patch
# touches is linked there, so that the patched files and their untouched neighbours include each other
# by their relative paths.
function(skelland_link_unpatched_neighbours modules_dir patched_modules folder)
    file(GLOB entries RELATIVE "${modules_dir}/${folder}" "${modules_dir}/${folder}/*")
    foreach(entry IN LISTS entries)
        set(copy "${patched_modules}/${folder}/${entry}")
        if(IS_DIRECTORY "${copy}" AND NOT IS_SYMLINK "${copy}")
            skelland_link_unpatched_neighbours("${modules_dir}" "${patched_modules}" "${folder}/${entry}")
        elseif(NOT EXISTS "${copy}")
            file(CREATE_LINK "${modules_dir}/${folder}/${entry}" "${copy}" SYMBOLIC)
        endif()
    endforeach()
endfunction()

# Every target that links juce_gui_basics (the plug-in in all its formats, the Standalone app, the
# tests and tools) compiles the module from the patched tree: the module's own source, linked there,
# includes the patched Linux window files beside it.
function(skelland_use_patched_juce_gui_basics patched_modules)
    skelland_link_unpatched_neighbours("${JUCE_MODULES_DIR}" "${patched_modules}" juce_gui_basics)
    set(module_source "juce_gui_basics/juce_gui_basics.cpp")
    get_target_property(sources juce_gui_basics INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^.*/${module_source}$" "${patched_modules}/${module_source}")
    if(NOT "${patched_modules}/${module_source}" IN_LIST sources)
        message(FATAL_ERROR "juce_gui_basics (JUCE ${JUCE_VERSION}) has no ${module_source} to replace with "
                            "the patched one: the window would be built unpatched. See juce-patches/README.md.")
    endif()
    set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES ${sources})
endfunction()

# Patches the files into the build tree and makes the plug-in `target`'s VST3 and LV2 formats compile
# the patched wrappers, and every target the patched window.
function(skelland_use_patched_juce_wrappers target)
    set(patched "${CMAKE_BINARY_DIR}/juce-patched")
    skelland_apply_juce_patches("${JUCE_MODULES_DIR}" "${patched}/modules")
    # Editing a patch or upgrading JUCE patches again at the next build (the paths must be absolute:
    # CMake drops relative ones here).
    set(patches ${SKELLAND_JUCE_PATCHES})
    list(TRANSFORM patches PREPEND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/")
    set(originals ${SKELLAND_JUCE_PATCHED_FILES})
    list(TRANSFORM originals PREPEND "${JUCE_MODULES_DIR}/")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${originals})

    skelland_use_patched_juce_gui_basics("${patched}/modules")

    # The VST3 wrapper includes its neighbours by relative paths.
    file(CREATE_LINK "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility"
         "${patched}/modules/juce_audio_plugin_client/utility" SYMBOLIC)

    foreach(format VST3 LV2)
        set(wrapper_target juce_audio_plugin_client_${format})
        if(format STREQUAL "VST3")
            set(wrapper "VST3/juce_VST3_Wrapper.cpp")
        else()
            set(wrapper "LV2/juce_LV2_Client.cpp")
        endif()
        set(entry "${patched}/juce_audio_plugin_client_${format}.cpp")
        file(WRITE "${entry}.new" "#include \"${patched}/modules/juce_audio_plugin_client/${wrapper}\"\n")
        file(COPY_FILE "${entry}.new" "${entry}" ONLY_IF_DIFFERENT)
        file(REMOVE "${entry}.new")
        # The wrapper's thread_local flag lives in the static TLS block: a dlopen'ed library's dynamic
        # one is allocated by the first access from each thread, so a host's first process() call on a
        # new audio thread would allocate.
        set_source_files_properties("${entry}" PROPERTIES COMPILE_OPTIONS -ftls-model=initial-exec)

        get_target_property(sources ${wrapper_target} INTERFACE_SOURCES)
        list(TRANSFORM sources REPLACE "^.*/juce_audio_plugin_client_${format}\\.cpp$" "${entry}")
        if(NOT "${entry}" IN_LIST sources)
            message(FATAL_ERROR "${wrapper_target} (JUCE ${JUCE_VERSION}) has no juce_audio_plugin_client_${format}.cpp "
                                "to replace with the patched wrapper: the ${format} plug-in would be built "
                                "unpatched. See juce-patches/README.md.")
        endif()
        set_property(TARGET ${wrapper_target} PROPERTY INTERFACE_SOURCES ${sources})
    endforeach()

    # The patched copy of the VST3 wrapper's buffer mapping is found before the system's.
    file(COPY "${patched}/modules/juce_audio_processors/format_types/juce_VST3Common.h"
         DESTINATION "${patched}/include/juce_audio_processors/format_types")
    target_include_directories(${target}_VST3 BEFORE PRIVATE "${patched}/include")
endfunction()
