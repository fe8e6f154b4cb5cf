# Installation where a Linux system expects each part, and the Debian package built from it:
#   cmake --install build --prefix /usr        (by hand)
#   cmake --build build --target package       (build/skelland_<version>_<arch>.deb, prefix /usr)
include(GNUInstallDirs)

set(SKELLAND_APP_ID com.brantock.skelland) # the desktop entry's, icon's and AppStream ID
set(SKELLAND_PACKAGE_NAME skelland)
# Brantock publishes no address: a reserved domain (RFC 2606) that can never reach a stranger.
set(SKELLAND_PACKAGE_MAINTAINER "Brantock <packages@brantock.invalid>")

# Hosts scan <prefix>/lib/vst3 and <prefix>/lib/lv2, never the multiarch library folder.
set(SKELLAND_VST3_INSTALL_DIR lib/vst3 CACHE STRING "Folder of the VST3 bundle, under the prefix")
set(SKELLAND_LV2_INSTALL_DIR lib/lv2 CACHE STRING "Folder of the LV2 bundle, under the prefix")
set(SKELLAND_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SKELLAND_PACKAGE_NAME})

set(packaging_source ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(packaging_build ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(plugin_binary_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The release date is the one of this version's changelog entry, its first.
file(STRINGS ${packaging_source}/changelog changelog_lines)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET changelog_lines 0 changelog_first_line)
if(NOT changelog_first_line MATCHES "^${SKELLAND_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog has no entry for version ${PROJECT_VERSION} at its top: add one")
endif()
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        set(day ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_3})
        list(FIND month_names ${CMAKE_MATCH_2} month)
        math(EXPR month "${month} + 1")
        break()
    endif()
endforeach()
if(NOT day OR month LESS 1)
    message(FATAL_ERROR "packaging/changelog: the first entry's trailer line has no date")
endif()
string(LENGTH "${day}" day_digits)
string(LENGTH "${month}" month_digits)
if(day_digits EQUAL 1)
    set(day 0${day})
endif()
if(month_digits EQUAL 1)
    set(month 0${month})
endif()
set(SKELLAND_RELEASE_DATE ${year}-${month}-${day})

# ---------------------------------------------------------------------------------------------
# Files made at build time: manual pages and the changelog compressed as Debian wants them (gzip -9n:
# no name, no time stamp), the metainfo with the version, and the icon's PNG sizes drawn from its SVG.
find_program(SKELLAND_GZIP gzip REQUIRED)
find_program(SKELLAND_RSVG_CONVERT rsvg-convert)
if(NOT SKELLAND_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert draws the icon's PNG sizes: install librsvg2-bin (scripts/common.sh does)")
endif()

set(skelland_programs skelland skelland-render skelland-snapshot)
set(generated_files)
foreach(program IN LISTS skelland_programs)
    configure_file(${packaging_source}/man/${program}.1.in ${packaging_build}/man/${program}.1 @ONLY)
    add_custom_command(OUTPUT ${packaging_build}/man/${program}.1.gz
        COMMAND ${SKELLAND_GZIP} -9nkf ${packaging_build}/man/${program}.1
        DEPENDS ${packaging_build}/man/${program}.1
        COMMENT "Compressing the manual page ${program}(1)")
    list(APPEND generated_files ${packaging_build}/man/${program}.1.gz)
endforeach()

configure_file(${packaging_source}/changelog ${packaging_build}/doc/changelog COPYONLY)
add_custom_command(OUTPUT ${packaging_build}/doc/changelog.gz
    COMMAND ${SKELLAND_GZIP} -9nkf ${packaging_build}/doc/changelog
    DEPENDS ${packaging_build}/doc/changelog)
list(APPEND generated_files ${packaging_build}/doc/changelog.gz)

configure_file(${packaging_source}/${SKELLAND_APP_ID}.metainfo.xml.in
               ${packaging_build}/${SKELLAND_APP_ID}.metainfo.xml @ONLY)

set(icon_svg ${packaging_source}/${SKELLAND_APP_ID}.svg)
set(icon_sizes 16 22 24 32 48 64 128 256)
foreach(size IN LISTS icon_sizes)
    set(png ${packaging_build}/icons/${size}x${size}/${SKELLAND_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/icons/${size}x${size}
        COMMAND ${SKELLAND_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
        DEPENDS ${icon_svg}
        COMMENT "Drawing the ${size} x ${size} icon")
    list(APPEND generated_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(skelland_install_files ALL DEPENDS ${generated_files})

# ---------------------------------------------------------------------------------------------
# What is installed.
get_target_property(vst3_binary_dir Skelland_VST3 LIBRARY_OUTPUT_DIRECTORY)
get_filename_component(vst3_architecture_dir "${vst3_binary_dir}" NAME) # e.g. x86_64-linux
install(TARGETS Skelland_VST3
    LIBRARY DESTINATION ${SKELLAND_VST3_INSTALL_DIR}/Skelland.vst3/Contents/${vst3_architecture_dir}
    PERMISSIONS ${plugin_binary_permissions})
install(TARGETS Skelland_LV2
    LIBRARY DESTINATION ${SKELLAND_LV2_INSTALL_DIR}/Skelland.lv2
    PERMISSIONS ${plugin_binary_permissions})
install(DIRECTORY $<TARGET_FILE_DIR:Skelland_LV2>/
    DESTINATION ${SKELLAND_LV2_INSTALL_DIR}/Skelland.lv2
    FILES_MATCHING PATTERN "*.ttl")

install(TARGETS skelland-render skelland-snapshot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Standalone app keeps its artefact name (Skelland) in the build; installed, it is a command.
install(PROGRAMS $<TARGET_FILE:Skelland_Standalone> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME skelland)

foreach(program IN LISTS skelland_programs)
    install(FILES ${packaging_build}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${packaging_source}/${SKELLAND_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging_build}/${SKELLAND_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${packaging_source}/copyright ${packaging_build}/doc/changelog.gz
    DESTINATION ${SKELLAND_DOC_INSTALL_DIR})

# Stripped (cmake --install --strip, and the package) as Debian's dh_strip does: also without the
# compiler's .comment section; the Standalone app, installed as a plain program, only here.
set(installed_binaries
    ${CMAKE_INSTALL_BINDIR}/skelland
    ${CMAKE_INSTALL_BINDIR}/skelland-render
    ${CMAKE_INSTALL_BINDIR}/skelland-snapshot
    ${SKELLAND_VST3_INSTALL_DIR}/Skelland.vst3/Contents/${vst3_architecture_dir}/$<TARGET_FILE_NAME:Skelland_VST3>
    ${SKELLAND_LV2_INSTALL_DIR}/Skelland.lv2/$<TARGET_FILE_NAME:Skelland_LV2>)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary ${installed_binaries})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

# ---------------------------------------------------------------------------------------------
# The Debian package.
find_program(SKELLAND_DPKG dpkg)
if(SKELLAND_DPKG)
    execute_process(COMMAND ${SKELLAND_DPKG} --print-architecture
        OUTPUT_VARIABLE SKELLAND_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(SKELLAND_DEB_FILE
    ${CMAKE_CURRENT_BINARY_DIR}/${SKELLAND_PACKAGE_NAME}_${PROJECT_VERSION}_${SKELLAND_DEB_ARCHITECTURE}.deb)

file(READ ${packaging_source}/description package_description)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SKELLAND_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Brantock)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The DEB generator installs under /usr by default (set here, it would also move the source archive).
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${SKELLAND_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SKELLAND_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${package_description})
# Libraries from the binaries themselves (dpkg-shlibdeps); JUCE finds fonts through fontconfig's
# configuration files, without linking it, and draws no text without them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fontconfig-config, fonts-dejavu-core")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The package_source target CPack adds: the repository's files, without builds and outputs.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/" "/build[^/]*/" "/out/" "__pycache__")
include(CPack)
