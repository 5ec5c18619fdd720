# What a Linux desktop and shell expect beside the programs, and the packages:
# `./tonvel package` runs CPack on the build for a Debian package and a portable archive
# with the same tree under usr/ and packaging/install.sh at its top.
set(TONVEL_PACKAGING "${PROJECT_SOURCE_DIR}/packaging")
set(TONVEL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/tonvel")

install(FILES "${TONVEL_PACKAGING}/tonvel.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT programs)
foreach(size 48 128 256)
    install(FILES "${TONVEL_PACKAGING}/icons/tonvel-${size}.png" RENAME tonvel.png
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" COMPONENT programs)
endforeach()
install(FILES "${TONVEL_PACKAGING}/icons/tonvel.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT programs)
install(FILES "${TONVEL_PACKAGING}/completion/tonvel-render"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT programs)

# Manual pages and the changelog are shipped compressed as Debian does it: at the
# highest level and without a time stamp, so the same sources give the same bytes.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging")
set(compressed "")
foreach(source man/tonvel-render.1 man/Tonvel.1 changelog)
    get_filename_component(name "${source}" NAME)
    set(output "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
    add_custom_command(OUTPUT "${output}"
        COMMAND sh -c "gzip -9n -c '${TONVEL_PACKAGING}/${source}' > '${output}'"
        DEPENDS "${TONVEL_PACKAGING}/${source}" VERBATIM)
    list(APPEND compressed "${output}")
endforeach()
add_custom_target(tonvel_compressed_docs ALL DEPENDS ${compressed})
list(FILTER compressed INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${compressed} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
install(FILES "${TONVEL_PACKAGING}/copyright" "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    DESTINATION "${TONVEL_DOC_DIR}" COMPONENT programs)

# The bundles are copied as folders, so `--strip` and CPack do not reach their binaries
# by themselves; the programs they do strip keep the compiler's notes (.comment).
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(binaries \"\")
        foreach(dir [[${TONVEL_VST3_DIR}/Tonvel.vst3]] [[${TONVEL_LV2_DIR}/Tonvel.lv2]] [[${CMAKE_INSTALL_BINDIR}]])
            if(NOT IS_ABSOLUTE \"\${dir}\")
                set(dir \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
            endif()
            file(GLOB found \"\$ENV{DESTDIR}\${dir}/Contents/*/*.so\" \"\$ENV{DESTDIR}\${dir}/*.so\"
                \"\$ENV{DESTDIR}\${dir}/Tonvel\" \"\$ENV{DESTDIR}\${dir}/tonvel-render\")
            list(APPEND binaries \${found})
        endforeach()
        foreach(binary IN LISTS binaries)
            execute_process(COMMAND [[${CMAKE_STRIP}]] --strip-unneeded --remove-section=.comment
                --remove-section=.note \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

# ---------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME tonvel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Tonvel)
set(CPACK_PACKAGE_CONTACT "Tonvel <hello@tonvel.audio>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tonvel.audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "adaptive bass balancer plug-in and offline renderer")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGE_FILE_NAME "tonvel-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework opens the X11 libraries with dlopen when a window is shown, so the
# binaries do not name them and shlibdeps cannot find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tonvel listens to a bass track, detects every note, measures its low-end
weight (the level of its fundamental and of harmonics 2 to 5) and pulls each
note towards a target weight with two bell filters that follow the note, so
loud notes are cut and weak ones lifted while the player's groove survives.
.
This package holds the VST3 and LV2 plug-ins, the standalone app Tonvel and
tonvel-render, which balances WAV, AIFF and FLAC files from the command line.")

set(CPACK_PRE_BUILD_SCRIPTS "${TONVEL_PACKAGING}/ArchiveInstaller.cmake")
set(CPACK_TONVEL_INSTALLER "${TONVEL_PACKAGING}/install.sh")
include(CPack)
