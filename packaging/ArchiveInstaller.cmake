# Run by CPack on each staged tree before it is packed: the portable archive carries
# its installer at the top, beside usr/; the Debian package has no use for it.
message(STATUS "tonvel staging: generator '${CPACK_GENERATOR}', tree '${CPACK_TEMPORARY_INSTALL_DIRECTORY}'")
if(CPACK_GENERATOR STREQUAL "TGZ")
    file(COPY "${CPACK_TONVEL_INSTALLER}" DESTINATION "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
