# Helpers shared by every folder's CMakeLists.

# quellmar_expose_headers(<target> [PREFIX <name>] [DIRS <dir>...] [FILES <header>...])
# Headers are included as "<folder>/<File>.h". A library gets include roots
# of its own in the build tree, each holding a single link named after its
# folder (or, with FILES, links to just those headers), so a target sees the
# headers of itself and of the libraries it links, and no others: an include
# of a layer above, or of a library not named as a dependency, does not
# compile. PREFIX defaults to the source folder's name, DIRS to the folder.
function(quellmar_expose_headers target)
    cmake_parse_arguments(ARG "" "PREFIX" "DIRS;FILES" ${ARGN})
    if(NOT ARG_PREFIX)
        get_filename_component(ARG_PREFIX ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    endif()
    if(NOT ARG_DIRS AND NOT ARG_FILES)
        set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(_index 0)
    foreach(_dir IN LISTS ARG_DIRS)
        set(_root ${PROJECT_BINARY_DIR}/include/${target}/${_index})
        file(MAKE_DIRECTORY ${_root})
        file(CREATE_LINK ${_dir} ${_root}/${ARG_PREFIX} SYMBOLIC)
        target_include_directories(${target} PUBLIC ${_root})
        # For the layer probes (tests/layers): the folder behind each root
        # and one header found through it.
        set_property(TARGET ${target} APPEND PROPERTY QUELLMAR_HEADER_ROOTS "${ARG_PREFIX}=${_dir}")
        file(GLOB _headers RELATIVE ${_dir} ${_dir}/*.h)
        list(SORT _headers)
        if(_headers)
            list(GET _headers 0 _sample)
            set_property(TARGET ${target} APPEND PROPERTY QUELLMAR_SAMPLE_HEADERS "${ARG_PREFIX}/${_sample}")
        endif()
        math(EXPR _index "${_index} + 1")
    endforeach()
    if(ARG_FILES)
        set(_root ${PROJECT_BINARY_DIR}/include/${target}/files)
        file(MAKE_DIRECTORY ${_root})
        foreach(_file IN LISTS ARG_FILES)
            get_filename_component(_name ${_file} NAME)
            file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${_file} ${_root}/${_name} SYMBOLIC)
        endforeach()
        list(GET ARG_FILES 0 _sample)
        get_filename_component(_sample ${_sample} NAME)
        set_property(TARGET ${target} APPEND PROPERTY QUELLMAR_SAMPLE_HEADERS "${_sample}")
        target_include_directories(${target} PUBLIC ${_root})
    endif()
endfunction()

# quellmar_unity_build(<target>): the target's sources compiled in batches of
# eight, each batch one translation unit that parses the headers its
# sources share (Qt's, mostly) once: most of a source's compile time here.
# Generated sources (moc's) are batched by AUTOMOC already. A source that
# cannot share a batch, because it defines a file-scope name that another
# source of its library defines too, is named in cmake/UnityExclusions.cmake
# and compiled alone; a new source needs nothing. -DQUELLMAR_UNITY_BUILD=OFF
# compiles every source alone (to find such a clash).
option(QUELLMAR_UNITY_BUILD "Compile the libraries' sources in batches" ON)
include(${CMAKE_CURRENT_LIST_DIR}/UnityExclusions.cmake)
function(quellmar_unity_build target)
    if(NOT QUELLMAR_UNITY_BUILD)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    get_target_property(_sources ${target} SOURCES)
    foreach(_source IN LISTS _sources)
        get_filename_component(_path "${_source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        file(RELATIVE_PATH _relative "${PROJECT_SOURCE_DIR}" "${_path}")
        if(_relative IN_LIST QUELLMAR_UNITY_EXCLUDED)
            set_source_files_properties(${_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# quellmar_library_pch(<target>): the library's sources are compiled with a
# precompiled header of the Qt and standard headers most of them include
# (cmake/pch): the Qt Widgets one when the library's sources see Qt Widgets
# (linked by itself or passed on by what it links), else the Qt Core one
# when they see Qt Core, else none. Each header is built once, in a target
# of its own with the flags every library has (and one with -pthread for
# the libraries that compile with it), and each library reuses it;
# -Winvalid-pch, which CMake adds (an error under -Werror), says when one
# cannot. Which one a library takes is decided once every library is known
# (at the end of the top folder), as a library's links may be added after
# it is made. -DQUELLMAR_LIBRARY_PCH=OFF compiles every source on its own
# includes (to find one that misses an include).
option(QUELLMAR_LIBRARY_PCH "Share precompiled Qt headers among the libraries" ON)
set(QUELLMAR_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
function(quellmar_library_pch target)
    if(NOT QUELLMAR_LIBRARY_PCH)
        return()
    endif()
    get_property(_pending GLOBAL PROPERTY QUELLMAR_PCH_LIBRARIES)
    if(NOT _pending)
        cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _quellmar_apply_library_pch)
    endif()
    set_property(GLOBAL APPEND PROPERTY QUELLMAR_PCH_LIBRARIES ${target})
endfunction()

# What a target's sources compile with: the targets and items it links,
# and what these pass on to their users, down the whole tree.
function(_quellmar_usage_closure target out)
    set(_seen)
    get_target_property(_queue ${target} LINK_LIBRARIES)
    if(NOT _queue)
        set(_queue)
    endif()
    while(_queue)
        list(POP_FRONT _queue _current)
        if(_current IN_LIST _seen OR _current MATCHES "^\\$<LINK_ONLY:")
            continue()
        endif()
        list(APPEND _seen ${_current})
        if(TARGET ${_current})
            get_target_property(_next ${_current} INTERFACE_LINK_LIBRARIES)
            if(_next)
                list(APPEND _queue ${_next})
            endif()
        endif()
    endwhile()
    set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# -pthread defines _REENTRANT, which the precompiled headers must see as the
# sources do (the gstreamer libraries pass it on): whether the target's
# sources compile with it.
function(_quellmar_compiles_threaded target closure out)
    get_target_property(_options ${target} COMPILE_OPTIONS)
    foreach(_item IN LISTS closure)
        if(TARGET ${_item})
            get_target_property(_more ${_item} INTERFACE_COMPILE_OPTIONS)
            list(APPEND _options ${_more})
        endif()
    endforeach()
    if("-pthread" IN_LIST _options)
        set(${out} ON PARENT_SCOPE)
    else()
        set(${out} OFF PARENT_SCOPE)
    endif()
endfunction()

# The donor of one precompiled header (module Core or Widgets: QtCorePch.h
# or QtWidgetsPch.h), with -pthread or without: made when a library first
# needs it.
function(_quellmar_pch_donor module threaded out)
    string(TOLOWER quellmar_pch_qt${module} _donor)
    if(threaded)
        string(APPEND _donor _threaded)
    endif()
    if(NOT TARGET ${_donor})
        add_library(${_donor} OBJECT ${QUELLMAR_PCH_DIR}/PchDonor.cpp)
        target_link_libraries(${_donor} PRIVATE Qt5::${module})
        if(threaded)
            target_compile_options(${_donor} PRIVATE -pthread)
        endif()
        target_precompile_headers(${_donor} PRIVATE ${QUELLMAR_PCH_DIR}/Qt${module}Pch.h)
    endif()
    set(${out} ${_donor} PARENT_SCOPE)
endfunction()

function(_quellmar_apply_library_pch)
    get_property(_libraries GLOBAL PROPERTY QUELLMAR_PCH_LIBRARIES)
    foreach(_library IN LISTS _libraries)
        _quellmar_usage_closure(${_library} _closure)
        _quellmar_compiles_threaded(${_library} "${_closure}" _threaded)
        if(Qt5::Widgets IN_LIST _closure)
            _quellmar_pch_donor(Widgets ${_threaded} _donor)
        elseif(Qt5::Core IN_LIST _closure)
            _quellmar_pch_donor(Core ${_threaded} _donor)
        else()
            continue()
        endif()
        target_precompile_headers(${_library} REUSE_FROM ${_donor})
    endforeach()
endfunction()

# quellmar_add_library(<target> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...]
#                      [PREFIX <name>] [DIRS <dir>...])
# One static library per source folder. LIBS are the libraries whose headers
# this library's headers use (they reach its users too); PRIVATE_LIBS are
# used by its sources only.
function(quellmar_add_library target)
    cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS;PRIVATE_LIBS;DIRS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    set(_expose)
    if(ARG_PREFIX)
        list(APPEND _expose PREFIX ${ARG_PREFIX})
    endif()
    if(ARG_DIRS)
        list(APPEND _expose DIRS ${ARG_DIRS})
    endif()
    quellmar_expose_headers(${target} ${_expose})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    quellmar_unity_build(${target})
    quellmar_library_pch(${target})
endfunction()

# The optimization of the test programs' own sources (after the build
# type's flags, so it wins): the code they test is the libraries', built
# as the build type says; a test's own code is set-up and checks, whose
# -O2 code generation was a third of each test's compile. -O1 keeps the
# warnings that need optimization (uninitialized uses). A Debug build (the
# sanitizers') keeps its own; benchmarks keep the build type's: a
# benchmark's floor is in its own source.
set(QUELLMAR_TEST_OPTIMIZATION -O1 CACHE STRING "Optimization of the test programs' own sources (empty: the build type's)")

# quellmar_skip_moc_pch(<target>): AUTOMOC's mocs_compilation.cpp of the
# target is compiled without the precompiled header. A test includes the moc
# output of its own source ("tst_x.moc"), so that file is all but empty, and
# loading the shared header would be nearly all of its cost (0.6 s of CPU,
# against 0.01 s without).
function(quellmar_skip_moc_pch target)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# quellmar_add_qtest(<name> SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...]
#                    [EACH_FUNCTION [EXCEPT function ...]] [LAUNCHER command ...])
# A Qt Test executable run by CTest on the offscreen platform. Every test
# makes its own temporary root; nothing here shares state between tests.
# EACH_FUNCTION runs each test function of the first source's "private
# slots:" (with all its rows) as a test of its own, "<name>.<function>",
# in a process of its own and with the whole time-out: for a binary whose
# cases together come near the time-out on a loaded machine; EXCEPT leaves
# out the functions registered apart (on an X server, say). The list is
# read again whenever the source changes. LAUNCHER starts the program
# through a command (a namespace of its own, say). Exit code 77 is Skipped:
# a test whose peer is missing ends with it (tests/support/MissingPeer.h).
function(quellmar_add_qtest name)
    cmake_parse_arguments(ARG "EACH_FUNCTION" "TIMEOUT" "SOURCES;LIBS;LABELS;LAUNCHER;EXCEPT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    quellmar_needs_modules(${name})
    target_link_libraries(${name} PRIVATE Qt5::Test quellmar_testsupport ${ARG_LIBS})
    target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${QUELLMAR_TEST_OPTIMIZATION}>)
    if(QUELLMAR_TEST_PCH)
        # The Qt modules' macros select parts of the Qt Test headers, so
        # every test sees the same modules as the shared header.
        target_link_libraries(${name} PRIVATE Qt5::Widgets Qt5::Network)
        target_precompile_headers(${name} REUSE_FROM quellmar_testpch)
        target_compile_options(${name} PRIVATE -Winvalid-pch)
        quellmar_skip_moc_pch(${name})
    endif()
    set(_tests ${name})
    if(ARG_EACH_FUNCTION)
        quellmar_qtest_functions(_functions ${ARG_SOURCES})
        if(ARG_EXCEPT)
            list(REMOVE_ITEM _functions ${ARG_EXCEPT})
        endif()
        set(_tests)
        foreach(_function IN LISTS _functions)
            add_test(NAME ${name}.${_function} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}> ${_function})
            list(APPEND _tests ${name}.${_function})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    endif()
    # A safety net far above any test's quiet time: the waits inside the
    # tests go up to 120 s for a child held in a sync on a loaded disc, and
    # a whole suite at three tests a core made a 3 s test take over 120 s.
    if(NOT ARG_TIMEOUT OR ARG_TIMEOUT LESS 600)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${_tests} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        SKIP_RETURN_CODE 77
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUELLMAR_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests;QUELLMAR_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}"
        LABELS "${ARG_LABELS}")
endfunction()

# quellmar_add_xvfb_test(<program> [function ...]): a test program of
# quellmar_add_qtest once more as <program>_xvfb, on an X server of its own
# (tests/support/with-xvfb.sh) through the window system's input and
# drawing, running the functions named (every one when none is).
function(quellmar_add_xvfb_test program)
    add_test(NAME ${program}_xvfb COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb.sh
             $<TARGET_FILE:${program}> ${ARGN})
    set_tests_properties(${program}_xvfb PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
                         ENVIRONMENT "LANG=C.UTF-8;QT_QPA_PLATFORM=xcb")
endfunction()

# quellmar_qtest_functions(<out> <source> ...): the test functions the first
# source's "private slots:" declares, without the data functions and the
# init and cleanup functions.
function(quellmar_qtest_functions out source)
    get_filename_component(_path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
    file(READ "${_path}" _text)
    string(FIND "${_text}" "private slots:" _at)
    if(_at LESS 0)
        message(FATAL_ERROR "${source}: no \"private slots:\" to run one function at a time")
    endif()
    string(SUBSTRING "${_text}" ${_at} -1 _text)
    # The slots end at the class's end or at the next access section.
    foreach(_stop "};" "\nprivate:" "\npublic:" "\nprotected:" "\npublic slots:" "\nprotected slots:" "\nsignals:")
        string(FIND "${_text}" "${_stop}" _end)
        if(_end GREATER 0)
            string(SUBSTRING "${_text}" 0 ${_end} _text)
        endif()
    endforeach()
    string(REGEX MATCHALL "void [A-Za-z0-9_]+\\(\\)" _declarations "${_text}")
    set(_functions)
    foreach(_declaration IN LISTS _declarations)
        string(REGEX REPLACE "void ([A-Za-z0-9_]+).*" "\\1" _function "${_declaration}")
        if(NOT _function MATCHES "_data$" AND NOT _function MATCHES "^(init|cleanup|initTestCase|cleanupTestCase)$")
            list(APPEND _functions ${_function})
        endif()
    endforeach()
    if(NOT _functions)
        message(FATAL_ERROR "${source}: no test function in its \"private slots:\"")
    endif()
    set(${out} ${_functions} PARENT_SCOPE)
endfunction()

# quellmar_add_benchmark(<name> SOURCES ... LIBS ...)
function(quellmar_add_benchmark name)
    if(NOT QUELLMAR_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    quellmar_needs_modules(${name})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()

# quellmar_add_module(<target> SOURCES ... LIBS ...)
# A module of the program (core/Modules.h): a shared object in lib/quellmar
# beside the programs' folder, which the program loads the first time it
# needs it. In the build tree that is <build>/lib/quellmar, which both the
# program's folder (<build>/src) and the tests' (<build>/tests/<dir>, whose
# <build>/tests/lib leads there) reach as ../lib/quellmar. The static
# libraries it links (for their headers, most of them) stay its own: only
# the module's entries are exported, and only the shared libraries it calls
# into are needed.
function(quellmar_add_module target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${target} MODULE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/quellmar
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--as-needed)
    install(TARGETS ${target} LIBRARY DESTINATION lib/quellmar)
    set_property(GLOBAL APPEND PROPERTY QUELLMAR_MODULES ${target})
endfunction()

# quellmar_needs_modules(<target>): <target> is built after every module
# made so far, which the code it links may load when it runs.
function(quellmar_needs_modules target)
    get_property(_modules GLOBAL PROPERTY QUELLMAR_MODULES)
    if(_modules)
        add_dependencies(${target} ${_modules})
    endif()
endfunction()

# quellmar_lookup_order(<target>): the libraries the dynamic loader binds
# most symbols to come first in the program's search order. Each symbol it
# binds (every library's relocations before main, each plug-in's as it is
# loaded, each first call through a procedure table) is looked for in the
# program's libraries in their order, one after the other; that order is
# the link line's, which puts the C and C++ runtimes and Qt's core after the
# 20 libraries the program names, so that almost every symbol walked past
# a third of the 80 libraries a start maps. First come the C and C++
# runtimes, Qt's core, widgets and GUI, SQLite (the SQL driver's plug-in,
# loaded at the start, binds some 1,500 symbols to its library, which was
# found only after all the program's) and the log. No library after them
# defines a symbol again that they define, so every symbol binds where it
# bound before. A sanitizer's runtime still comes first: the compiler puts
# it ahead of the link line.
function(quellmar_lookup_order target)
    target_link_options(${target} PRIVATE
        "LINKER:--push-state,--no-as-needed"
        "LINKER:-l:libc.so.6" "LINKER:-l:libstdc++.so.6"
        "$<TARGET_FILE:Qt5::Core>" "$<TARGET_FILE:Qt5::Widgets>" "$<TARGET_FILE:Qt5::Gui>"
        "LINKER:-l:libsqlite3.so.0" "$<TARGET_FILE:spdlog::spdlog>"
        "LINKER:--pop-state")
endfunction()
