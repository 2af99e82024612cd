# The sources that a unity build (quellmar_unity_build) compiles alone, by
# their path in the source tree: each defines a file-scope name (in an
# anonymous namespace, or static) that another source of its library
# defines too, which one translation unit cannot hold twice.
set(QUELLMAR_UNITY_EXCLUDED
    src/beef/BeefReportGenerator.cpp
    src/beef/BeefWorkflow.cpp
    src/beef/BeefWorkflowDb.cpp
    src/beef/ReplayStateBeefDebug.cpp
    src/connectivity/BluezAdapter.cpp
    src/connectivity/rtsp/RtspClient.cpp
    src/coral/AiDisplayItems.cpp
    src/dialogs/BaseMessageBox.cpp
    src/dialogs/BaseProgressDialog.cpp
    src/dialogs/StaticMessageBox.cpp
    src/patientdialogs/AddPatientFilesDialog.cpp
    src/platform/Gpio.cpp
    src/platform/Netlink.cpp
    src/review/ReviewDialog.cpp
    src/statemachine/HelpMenuState.cpp
    src/varnisk/AFE5832.cpp
    src/varnisk/BeFo.cpp
    src/varnisk/Scan.cpp
    src/varnisk/ScanProfile.cpp
    src/varnisk/TX7516.cpp
)
