# Helpers shared by every folder's CMakeLists.

# quellmar_add_library(<target> SOURCES ... [QT] LIBS ...)
# One static library per source folder; the folder's parent ("src") is the
# include root, so headers are included as "core/Log.h".
function(quellmar_add_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# quellmar_add_qtest(<name> SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...])
# A Qt Test executable run by CTest on the offscreen platform. Every test
# makes its own temporary root; nothing here shares state between tests.
function(quellmar_add_qtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test quellmar_testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUELLMAR_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests;QUELLMAR_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}"
        LABELS "${ARG_LABELS}")
endfunction()

# quellmar_add_benchmark(<name> SOURCES ... LIBS ...)
function(quellmar_add_benchmark name)
    if(NOT QUELLMAR_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()
