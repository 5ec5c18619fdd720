# cmake -DBUILD=build -DDEST=scratch -P InstallCheck.cmake
# Installs the built products into a scratch folder and checks that each one arrived
# whole: the bundles with their binaries and descriptions, the two programs.
file(REMOVE_RECURSE "${DEST}")
# DESTDIR moves absolute destinations (as `./tonvel install` sets them) into the scratch folder too.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${DEST}" ${CMAKE_COMMAND} --install "${BUILD}" --prefix /prefix
    RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
    message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -LA -N "${BUILD}" OUTPUT_VARIABLE cache)
foreach(var TONVEL_VST3_DIR TONVEL_LV2_DIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATAROOTDIR)
    string(REGEX MATCH "${var}:[A-Z]+=([^\n]*)" _ "${cache}")
    if(IS_ABSOLUTE "${CMAKE_MATCH_1}")
        set(${var} "${DEST}${CMAKE_MATCH_1}")
    else()
        set(${var} "${DEST}/prefix/${CMAKE_MATCH_1}")
    endif()
endforeach()

file(GLOB vst3 "${TONVEL_VST3_DIR}/Tonvel.vst3/Contents/*-linux/Tonvel.so")
file(GLOB lv2 "${TONVEL_LV2_DIR}/Tonvel.lv2/*.so")
foreach(bundle vst3 lv2)
    if(NOT ${bundle})
        message(FATAL_ERROR "no ${bundle} binary installed")
    endif()
endforeach()
set(expected "${TONVEL_LV2_DIR}/Tonvel.lv2/manifest.ttl" "${TONVEL_LV2_DIR}/Tonvel.lv2/dsp.ttl"
    "${CMAKE_INSTALL_BINDIR}/Tonvel" "${CMAKE_INSTALL_BINDIR}/tonvel-render"
    "${CMAKE_INSTALL_DATAROOTDIR}/applications/tonvel.desktop" "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/48x48/apps/tonvel.png"
    "${CMAKE_INSTALL_DATAROOTDIR}/man/man1/tonvel-render.1.gz" "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions/tonvel-render")
foreach(file IN LISTS expected)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
foreach(program Tonvel tonvel-render)
    execute_process(COMMAND test -x "${CMAKE_INSTALL_BINDIR}/${program}" RESULT_VARIABLE notExecutable)
    if(notExecutable)
        message(FATAL_ERROR "${program} is installed without its execute permission")
    endif()
endforeach()
file(REMOVE_RECURSE "${DEST}")
