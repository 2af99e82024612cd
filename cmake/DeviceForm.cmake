# The device form of the programs, in the same build tree as the desktop's.
#
# A desktop build links the simulated board into quellmar, pexor and
# kestrin. Each of them also gets a "<name>-device" twin, made of the same
# libraries (compiled once) and its own main without QUELLMAR_WITH_SIMBOARD,
# so that the device build's link is checked on every build rather than by
# compiling the whole tree a second time. quellmar_check_device_forms()
# refuses to configure when anything a twin links reaches the simulated
# board: such a dependency would not exist on the scanner.

set(QUELLMAR_SIMULATED_LIBRARIES quellmar_simboard quellmar_simdisplay)
set_property(GLOBAL PROPERTY QUELLMAR_DEVICE_FORMS "")

# quellmar_add_device_form(<program> SOURCES ... LIBS ...)
# Adds <program>-device from SOURCES, linking LIBS privately. Only in a
# build with the simulated board: without it the program is its own device
# form.
function(quellmar_add_device_form program)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT QUELLMAR_WITH_SIMBOARD)
        return()
    endif()
    set(_twin ${program}-device)
    add_executable(${_twin} ${ARG_SOURCES})
    quellmar_needs_modules(${_twin})
    target_link_libraries(${_twin} PRIVATE ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY QUELLMAR_DEVICE_FORMS ${_twin})
endfunction()

# Every target reached from <target> through its link libraries, into
# <out>. Names that are not targets (system libraries, flags) end a branch.
function(_quellmar_link_closure target out)
    set(_seen)
    set(_todo ${target})
    while(_todo)
        list(POP_FRONT _todo _current)
        if(NOT TARGET ${_current} OR _current IN_LIST _seen)
            continue()
        endif()
        list(APPEND _seen ${_current})
        # The items of quellmar_link_items (cmake/QuellmarLayers.cmake).
        quellmar_link_items(${_current} _links)
        list(APPEND _todo ${_links})
    endwhile()
    set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(quellmar_check_device_forms)
    get_property(_twins GLOBAL PROPERTY QUELLMAR_DEVICE_FORMS)
    foreach(_twin IN LISTS _twins)
        _quellmar_link_closure(${_twin} _closure)
        foreach(_sim IN LISTS QUELLMAR_SIMULATED_LIBRARIES)
            if(_sim IN_LIST _closure)
                message(FATAL_ERROR "${_twin} reaches ${_sim}: a library the device programs link "
                                    "depends on the simulated board")
            endif()
        endforeach()
    endforeach()
endfunction()
