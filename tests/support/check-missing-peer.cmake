# Runs the missing-peer probe (PROBE) as ctest would and as CI would: a
# missing peer ends the program with the skip code outside CI, and fails it
# under CI=true.
foreach(ci "" "true")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "CI=${ci}" QT_QPA_PLATFORM=offscreen "${PROBE}"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(ci STREQUAL "true")
        if(result EQUAL 0 OR result EQUAL 77)
            message(FATAL_ERROR "under CI a missing peer must fail, got ${result}:\n${out}")
        endif()
    elseif(NOT result EQUAL 77)
        message(FATAL_ERROR "outside CI a missing peer must give the skip code 77, got ${result}:\n${out}")
    endif()
endforeach()
