# Installs BUILD_DIR below PREFIX and checks what arrived.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE _result OUTPUT_QUIET ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${_error}")
endif()
set(_resources ${PREFIX}/share/quellmar/resources)
foreach(_expected bin/quellmar share/quellmar/resources/json/aiSettings.jsonc share/quellmar/resources/lua.tare
        lib/quellmar/libquellmar_armnn.so lib/quellmar/libquellmar_mp4tags.so
        lib/quellmar/libquellmar_pairingcrypto.so)
    if(NOT EXISTS ${PREFIX}/${_expected})
        message(FATAL_ERROR "The install lacks ${_expected}")
    endif()
endforeach()
file(GLOB_RECURSE _secrets ${PREFIX}/*secrets.json)
if(_secrets)
    message(FATAL_ERROR "The install holds a plain secrets file: ${_secrets}")
endif()
file(GLOB_RECURSE _models ${PREFIX}/*.tflite)
if(_models)
    message(FATAL_ERROR "The install holds AI test models: ${_models}")
endif()
file(REMOVE_RECURSE ${PREFIX})
