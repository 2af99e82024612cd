# Sources of the register, profile and configuration dumps, kept apart so
# the library's own list and this one are edited independently.
set(QUELLMAR_VARNISK_DUMP_SOURCES
    RegDump.cpp RegDump.h
    DumpText.h
    ProfileDump.cpp ProfileDump.h
    BeFoProfile.cpp BeFoProfile.h
    ScanProfile.cpp ScanProfile.h
    Mico.cpp Mico.h
    DumpWrapper.h
    CfgDumpEnvironment.cpp CfgDumpEnvironment.h)
# The image-processing blocks' dump side and the configuration dump need the
# controller's and the blocks' declarations; until those are in place the
# framework builds alone.
set(_dump_ctrl_header ${CMAKE_CURRENT_LIST_DIR}/CtrlVarnisk.h)
if(EXISTS ${_dump_ctrl_header})
    file(STRINGS ${_dump_ctrl_header} _dump_decl REGEX "dmpCfg")
    file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/Proc.h _proc_decl REGEX "getProfileConfig")
    if(_proc_decl)
        list(APPEND QUELLMAR_VARNISK_DUMP_SOURCES
            ProcProfile.cpp ProcProfile.h
            ScanConverterWinCfg.cpp ScanConverterWinCfg.h
            ImageBlockDump.cpp
            SequencerHostDump.cpp)
    endif()
    if(_dump_decl AND _proc_decl)
        list(APPEND QUELLMAR_VARNISK_DUMP_SOURCES CtrlVarniskDump.cpp)
    endif()
endif()
# Lets the tests know whether the configuration dump is compiled in.
if("CtrlVarniskDump.cpp" IN_LIST QUELLMAR_VARNISK_DUMP_SOURCES)
    set_property(GLOBAL PROPERTY QUELLMAR_VARNISK_HAS_CFGDUMP ON)
endif()
