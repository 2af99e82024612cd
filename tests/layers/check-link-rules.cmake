# Configures the small project in linkrules/ once per case and checks that
# the layer check lets the allowed links through and stops the configure
# with the right message on each forbidden one. The libraries are empty, so
# a configure that passes the check ends at the generate step; "Configuring
# done" is what tells that the check let it through.
set(_faults)
function(link_case name rows links expect)
    set(_build ${WORK_DIR}/${name})
    file(REMOVE_RECURSE ${_build})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/layers/linkrules -B ${_build}
            -DQUELLMAR_SOURCE_DIR=${SOURCE_DIR} "-DCASE_ROWS=${rows}" "-DCASE_LINKS=${links}"
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error)
    # CMake wraps long messages; the words are compared, not the line breaks.
    string(REGEX REPLACE "[ \n]+" " " _all "${_output}${_error}")
    if(expect STREQUAL "passes")
        if(_all MATCHES "Layer rule broken" OR NOT _all MATCHES "Configuring done")
            set(_faults ${_faults} "${name}: refused an allowed link:\n${_all}" PARENT_SCOPE)
        endif()
    elseif(_all MATCHES "Configuring done" OR NOT _all MATCHES "${expect}")
        set(_faults ${_faults} "${name}: expected \"${expect}\", got:\n${_all}" PARENT_SCOPE)
    endif()
endfunction()

#         case                rows                                          links                                               expected
link_case(down_and_named      ""                                            "quellmar_widgets>quellmar_core|quellmar_connectivity>quellmar_graphicsItems|quellmar_menus>quellmar_pages"
                                                                                                                                passes)
link_case(upward_private      ""                                            "quellmar_widgets>quellmar_statemachine"
          "quellmar_widgets \\(layer kit\\) links quellmar_statemachine of the layer states above it")
link_case(upward_kit_to_shell ""                                            "quellmar_dialogs>quellmar_shell"
          "quellmar_dialogs \\(layer kit\\) links quellmar_shell of the layer shell above it")
link_case(same_layer_unnamed  ""                                            "quellmar_graphicsItems>quellmar_connectivity"
          "quellmar_graphicsItems links quellmar_connectivity of its own layer controllers, which its row does not name")
link_case(kit_order_reversed  ""                                            "quellmar_widgets>quellmar_dialogs"
          "quellmar_widgets links quellmar_dialogs of its own layer kit, which its row does not name")
link_case(no_row              ""                                            "quellmar_newpanel>quellmar_core"
          "quellmar_newpanel has no row in the layer table")
link_case(cycle               "quellmar_ping:controllers:quellmar_pong|quellmar_pong:controllers:quellmar_ping"
                                                                            "quellmar_ping>quellmar_pong|quellmar_pong>quellmar_ping"
          "the links of these libraries make a cycle: quellmar_ping, quellmar_pong")
link_case(row_uses_other_layer "quellmar_ping:controllers:quellmar_widgets" ""
          "the row of quellmar_ping \\(layer controllers\\) lets it use quellmar_widgets, which is not of its layer")
link_case(row_twice           "quellmar_core:core"                          ""
          "quellmar_core has two rows")

if(_faults)
    list(JOIN _faults "\n" _text)
    message(FATAL_ERROR "${_text}")
endif()
