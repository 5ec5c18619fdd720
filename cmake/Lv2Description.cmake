# cmake -DTTL=Tonvel.lv2/dsp.ttl -DUNITS=target=db,fund=pc -DCLASS=DynamicsPlugin -DLICENSE=uri -P Lv2Description.cmake
# The framework writes every LV2 plug-in as a plain lv2:Plugin without a licence and
# its parameters without units; hosts file and label plug-ins by these. Run after the
# framework has written the description; safe to run twice.
file(READ "${TTL}" ttl)

if(NOT ttl MATCHES "doap:license")
    string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:${CLASS}, lv2:Plugin ;\n\tdoap:license <${LICENSE}> ;\n" patched "${ttl}")
    if(patched STREQUAL ttl)
        message(FATAL_ERROR "${TTL}: no plug-in class line to extend")
    endif()
    set(ttl "${patched}")
endif()

string(REPLACE "," ";" UNITS "${UNITS}")
foreach(pair IN LISTS UNITS)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 id)
    list(GET pair 1 unit)
    set(head "plug:${id}\n\ta lv2:Parameter ;\n")
    string(FIND "${ttl}" "${head}\tunits:unit" done)
    if(done EQUAL -1)
        string(REPLACE "${head}" "${head}\tunits:unit units:${unit} ;\n" patched "${ttl}")
        if(patched STREQUAL ttl)
            message(FATAL_ERROR "${TTL}: no parameter ${id}")
        endif()
        set(ttl "${patched}")
    endif()
endforeach()

file(WRITE "${TTL}" "${ttl}")
