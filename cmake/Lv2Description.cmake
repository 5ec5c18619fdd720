# cmake -DTTL=Tonvel.lv2/dsp.ttl -DCLASS=DynamicsPlugin -DLICENSE=uri -P Lv2Description.cmake
# The framework writes every LV2 plug-in as a plain lv2:Plugin without a licence; hosts
# file plug-ins by these. Run after the framework has written the description; safe to
# run twice.
file(READ "${TTL}" ttl)

if(NOT ttl MATCHES "doap:license")
    string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:${CLASS}, lv2:Plugin ;\n\tdoap:license <${LICENSE}> ;\n" patched "${ttl}")
    if(patched STREQUAL ttl)
        message(FATAL_ERROR "${TTL}: no plug-in class line to extend")
    endif()
    set(ttl "${patched}")
endif()

file(WRITE "${TTL}" "${ttl}")
