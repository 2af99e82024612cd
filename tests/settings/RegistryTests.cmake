# Tests of the registry side of the settings framework (included from this
# folder's CMakeLists.txt).
foreach(_t tst_registry tst_probesettings)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
        quellmar_add_qtest(${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
            ${CMAKE_CURRENT_LIST_DIR}/RegistryTestSupport.h LIBS quellmar_settings)
        target_include_directories(${_t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    endif()
endforeach()
