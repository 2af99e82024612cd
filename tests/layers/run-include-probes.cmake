# Runs the probes TableProbes.cmake wrote: each library's source through the
# preprocessor with that library's include roots. A line it prints is a
# header the library sees against its row, or one it should see and does not.
string(REPLACE "|" ";" _libraries "${LIBRARIES}")
set(_faults)
foreach(_library IN LISTS _libraries)
    execute_process(
        COMMAND ${COMPILER} -E -P -x c++ @${PROBES}/${_library}.rsp ${PROBES}/${_library}.cpp
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error)
    if(NOT _result EQUAL 0)
        list(APPEND _faults "${_library}: the probe did not run: ${_error}")
        continue()
    endif()
    string(REGEX MATCHALL "(seen|missing) [^\n]*" _lines "${_output}")
    foreach(_line IN LISTS _lines)
        list(APPEND _faults "${_library}: ${_line}")
    endforeach()
endforeach()
if(_faults)
    list(JOIN _faults "\n" _text)
    message(FATAL_ERROR "Include roots against the layer table:\n${_text}")
endif()
message(STATUS "Every include root follows the layer table")
