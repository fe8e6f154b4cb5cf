# The manual pages keep up with the programs: every option a program's --help names is described in its
# manual page (an item of its option lists), and the page describes no option the program has dropped; every page renders without a
# warning from man/groff (the check lintian makes).
#   cmake -DMAN_DIR=<folder of the configured pages> -DRENDER=<skelland-render> -DSNAPSHOT=<skelland-snapshot>
#         -P ManPageTest.cmake

cmake_minimum_required(VERSION 3.22)

# The options a text names: "-x" and "--word" standing alone, so that "-inf" or "-3dB" are not options.
function(options_named_in text out)
    string(REGEX REPLACE "[][ \t\r\n,|()\"'=]+" ";" words "${text}")
    set(options)
    foreach(word IN LISTS words)
        if(word MATCHES "^(-[a-zA-Z]|--[a-zA-Z][a-zA-Z0-9-]*)$")
            list(APPEND options "${word}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES options)
    set(${out} "${options}" PARENT_SCOPE)
endfunction()

# The tags of a roff page's tagged paragraphs (the line after each .TP), where a page describes its
# options, as they read: "\-" is a minus, font changes removed.
function(roff_paragraph_tags page out)
    file(STRINGS "${page}" lines)
    set(tags "")
    set(next_is_tag FALSE)
    foreach(line IN LISTS lines)
        if(next_is_tag)
            string(APPEND tags "${line}\n")
        endif()
        string(REGEX MATCH "^\\.TP" next_is_tag "${line}")
    endforeach()
    string(REPLACE "\\-" "-" tags "${tags}")
    string(REGEX REPLACE "\\\\f[BIRP]" "" tags "${tags}")
    set(${out} "${tags}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(program_variable RENDER SNAPSHOT)
    set(program "${${program_variable}}")
    get_filename_component(name "${program}" NAME)
    set(page "${MAN_DIR}/${name}.1")
    execute_process(COMMAND "${program}" --help RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${name} --help failed (${result}): ${error}")
    endif()
    options_named_in("${help}" help_options)
    roff_paragraph_tags("${page}" page_tags)
    options_named_in("${page_tags}" page_options)
    if(NOT help_options)
        message(FATAL_ERROR "found no options in ${name} --help:\n${help}")
    endif()

    foreach(option IN LISTS help_options)
        if(NOT option IN_LIST page_options)
            string(APPEND failures "${name} --help names ${option}, which its manual page does not describe "
                                   "(packaging/man/${name}.1.in)\n")
        endif()
    endforeach()
    foreach(option IN LISTS page_options)
        if(NOT option IN_LIST help_options AND NOT option MATCHES "^(-h|--help)$")
            string(APPEND failures "the manual page of ${name} describes ${option}, which ${name} --help does not "
                                   "name (packaging/man/${name}.1.in)\n")
        endif()
    endforeach()
    list(LENGTH help_options count)
    message(STATUS "${name} --help names ${count} options")
endforeach()

# man renders each page as lintian does; any warning fails.
find_program(MAN man)
if(MAN)
    file(GLOB pages "${MAN_DIR}/*.1")
    foreach(page IN LISTS pages)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
                                ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z "${page}"
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE warnings)
        if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
            get_filename_component(name "${page}" NAME)
            string(APPEND failures "man reports on ${name} (${result}):\n${warnings}\n")
        endif()
    endforeach()
else()
    message(STATUS "man is not installed: the pages' rendering is not checked")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
