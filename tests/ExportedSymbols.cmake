# cmake -DNM=nm -DBINARY=plugin.so "-DENTRY_POINTS=a;b" -P ExportedSymbols.cmake
# Fails unless the binary's dynamic symbol table defines every entry point and
# nothing else: a host that links its own copy of a library (an LV2 host library, the
# C++ runtime's templates) must never bind to the plug-in's copy.
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND "${NM}" -D --defined-only "${BINARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${BINARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
endforeach()

set(missing "")
foreach(entry IN LISTS ENTRY_POINTS)
    if(NOT entry IN_LIST exported)
        list(APPEND missing "${entry}")
    endif()
endforeach()
set(extra ${exported})
list(REMOVE_ITEM extra ${ENTRY_POINTS})
list(LENGTH extra extraCount)

set(hostLibrary ${extra})
list(FILTER hostLibrary INCLUDE REGEX "^(lilv|serd|sord|sratom|zix)_")
list(LENGTH hostLibrary hostLibraryCount)

if(missing OR extraCount GREATER 0)
    list(SUBLIST extra 0 20 shown)
    message(FATAL_ERROR "${BINARY}\n  missing entry points: ${missing}\n"
        "  ${extraCount} other exported symbols (${hostLibraryCount} of an LV2 host library), such as: ${shown}")
endif()
message(STATUS "${BINARY}: exports only ${ENTRY_POINTS}")
