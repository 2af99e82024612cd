# Probes drawn from the layer table (src/Layers.cmake).
#
# layer_table_includes: for every library, one source with its include
# roots asks for a header of each library its row does not reach (a layer
# above, or its own layer beyond the libraries its row names), through
# every root that could show it, and must not find it, and asks for its own headers and those of the libraries it links
# and must find them (so that a header not found is the layer rule, not a
# broken probe). __has_include searches the roots as an #include does.
#
# layer_table_links: configure stops on a link the table forbids.

get_property(_table GLOBAL PROPERTY QUELLMAR_LAYER_LIBRARIES)
set(_libraries)
foreach(_library IN LISTS _table)
    if(TARGET ${_library})
        get_target_property(_type ${_library} TYPE)
        if(NOT _type STREQUAL "INTERFACE_LIBRARY")
            list(APPEND _libraries ${_library})
        endif()
    endif()
endforeach()

# The same-layer libraries a row reaches, through the rows it names.
function(_layer_reach library out)
    set(_reached)
    set(_todo ${library})
    while(_todo)
        list(POP_FRONT _todo _next)
        get_property(_uses GLOBAL PROPERTY QUELLMAR_LAYER_USES_${_next})
        foreach(_used IN LISTS _uses)
            if(NOT _used IN_LIST _reached)
                list(APPEND _reached ${_used})
                list(APPEND _todo ${_used})
            endif()
        endforeach()
    endwhile()
    set(${out} ${_reached} PARENT_SCOPE)
endfunction()

# Each library's headers as every include root spells them: its own
# prefix, and the path through the folder of any other library that holds
# its folder (which configure refuses, so that a library found this way is
# a check that went missing).
foreach(_library IN LISTS _libraries)
    get_target_property(_samples ${_library} QUELLMAR_SAMPLE_HEADERS)
    if(NOT _samples)
        set(_samples)
    endif()
    get_target_property(_dir ${_library} SOURCE_DIR)
    get_target_property(_own_roots ${_library} QUELLMAR_HEADER_ROOTS)
    foreach(_holder IN LISTS _libraries)
        get_target_property(_roots ${_holder} QUELLMAR_HEADER_ROOTS)
        if(_holder STREQUAL _library OR NOT _roots OR NOT _own_roots)
            continue()
        endif()
        foreach(_root IN LISTS _roots)
            string(REGEX MATCH "^[^=]*" _prefix "${_root}")
            string(REGEX REPLACE "^[^=]*=" "" _root_dir "${_root}")
            string(FIND "${_dir}/" "${_root_dir}/" _at)
            if(_at EQUAL 0 AND NOT _dir STREQUAL _root_dir)
                file(RELATIVE_PATH _rel ${_root_dir} ${_dir})
                foreach(_own IN LISTS _own_roots)
                    string(REGEX REPLACE "^[^=]*=" "" _own_dir "${_own}")
                    file(GLOB _headers RELATIVE ${_own_dir} ${_own_dir}/*.h)
                    list(SORT _headers)
                    if(_headers AND _own_dir STREQUAL _dir)
                        list(GET _headers 0 _name)
                        list(APPEND _samples "${_prefix}/${_rel}/${_name}")
                    endif()
                endforeach()
            endif()
        endforeach()
    endforeach()
    set(_forbidden_samples_${_library} ${_samples})
endforeach()

set(_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/table-probes)
file(MAKE_DIRECTORY ${_probe_dir})
set(_probed)
foreach(_library IN LISTS _libraries)
    get_property(_rank GLOBAL PROPERTY QUELLMAR_LAYER_RANK_${_library})
    _layer_reach(${_library} _reach)
    set(_source "// Generated from the layer table for ${_library}.\n")
    get_target_property(_linked ${_library} LINK_LIBRARIES)
    if(NOT _linked)
        set(_linked)
    endif()
    foreach(_other IN LISTS _libraries)
        get_target_property(_samples ${_other} QUELLMAR_SAMPLE_HEADERS)
        if(NOT _samples)
            continue()
        endif()
        get_property(_other_rank GLOBAL PROPERTY QUELLMAR_LAYER_RANK_${_other})
        if(_other STREQUAL _library OR _other IN_LIST _linked)
            foreach(_header IN LISTS _samples)
                string(APPEND _source "#if !__has_include(\"${_header}\")\nmissing ${_header}\n#endif\n")
            endforeach()
        elseif(_other_rank GREATER _rank OR (_other_rank EQUAL _rank AND NOT _other IN_LIST _reach))
            foreach(_header IN LISTS _forbidden_samples_${_other})
                string(APPEND _source "#if __has_include(\"${_header}\")\nseen ${_header} of ${_other}\n#endif\n")
            endforeach()
        endif()
    endforeach()
    file(WRITE ${_probe_dir}/${_library}.cpp "${_source}")
    file(GENERATE OUTPUT ${_probe_dir}/${_library}.rsp
        CONTENT "-I$<JOIN:$<TARGET_PROPERTY:${_library},INCLUDE_DIRECTORIES>,\n-I>\n")
    list(APPEND _probed ${_library})
endforeach()
list(JOIN _probed "|" _probed)

add_test(NAME layer_table_includes
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DPROBES=${_probe_dir} -DLIBRARIES=${_probed}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/run-include-probes.cmake)
set_tests_properties(layer_table_includes PROPERTIES LABELS layers)

add_test(NAME layer_table_links
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/linkrules
        -P ${CMAKE_CURRENT_SOURCE_DIR}/check-link-rules.cmake)
set_tests_properties(layer_table_links PROPERTIES LABELS layers TIMEOUT 300)
