# The layer table: every library's layer and the libraries of its own layer
# it may link. A library links any library of a layer below its own; within
# a layer only what its row names. Configure stops on anything else
# (cmake/QuellmarLayers.cmake), and tests/layers checks that the headers a
# row does not reach do not compile. A new library takes its row here
# before its first link. docs/ARCHITECTURE.md says the same in words.
include(QuellmarLayers)

quellmar_layer_order(
    device          # the seams to the hardware and the register maps
    simulated       # the simulated board and the desktop's display
    core            # logging, the shared enumerations and helpers
    utilities       # files, outside programs, the boot environment, secrets
    settings        # the settings framework
    controllers     # the subsystems that drive the device and hold its data
    aivideo         # the AI facade joined to the video chain
    catalogues      # the factories that bind settings to the controllers
    kit             # the key-driven widget kit
    dialogs         # the dialogs and pages built from the kit
    states          # the system state machine
    measurement     # the measurement and annotation states
    workflows       # the workflows with their dialogs, overlays and reports
    administration  # update, administration dialogs, service tests, engineering tools
    shell)          # builds and wires everything

#                  library                       layer           same-layer libraries it may use
quellmar_layer_row(quellmar_platform             device)
quellmar_layer_row(quellmar_gpiod                device          USES quellmar_platform)

quellmar_layer_row(quellmar_simboard             simulated)
# The library the simulated board preloads into the programs it starts.
quellmar_layer_row(quellmar_simstick             simulated)
quellmar_layer_row(quellmar_simdisplay           simulated       USES quellmar_simboard)

quellmar_layer_row(quellmar_core                 core)

quellmar_layer_row(quellmar_utilities            utilities)
quellmar_layer_row(quellmar_secrets              utilities       USES quellmar_utilities)

quellmar_layer_row(quellmar_settings             settings)

quellmar_layer_row(quellmar_sighandler           controllers)
quellmar_layer_row(quellmar_varnisk              controllers     USES quellmar_sighandler)
quellmar_layer_row(quellmar_probe                controllers     USES quellmar_varnisk)
quellmar_layer_row(quellmar_monitoring           controllers)
quellmar_layer_row(quellmar_models               controllers     USES quellmar_varnisk quellmar_monitoring)
quellmar_layer_row(quellmar_gstreamer            controllers     USES quellmar_varnisk)
quellmar_layer_row(quellmar_gestationTables      controllers)
quellmar_layer_row(quellmar_graphicsItems        controllers     USES quellmar_probe quellmar_monitoring)
quellmar_layer_row(quellmar_measureItems         controllers     USES quellmar_graphicsItems quellmar_gestationTables)
# Remote control, streaming, network events, the Wi-Fi manager and the
# Bluetooth relay.
quellmar_layer_row(quellmar_connectivity         controllers     USES quellmar_gstreamer quellmar_graphicsItems)
# OpenSSL's cryptography of the remote control's pairing, a module.
quellmar_layer_row(quellmar_pairingcrypto        controllers     USES quellmar_connectivity)
quellmar_layer_row(quellmar_coral                controllers)
# Tokens, object-store uploads, the scan statistics and their upload.
quellmar_layer_row(quellmar_cloud                controllers     USES quellmar_coral)
quellmar_layer_row(quellmar_patientdatabase      controllers)
# Recording and metadata; USB, transfers, exports, uploads, backup and restore.
quellmar_layer_row(quellmar_fileoperations       controllers     USES quellmar_gstreamer quellmar_varnisk quellmar_probe
                                                                     quellmar_coral quellmar_patientdatabase quellmar_cloud
                                                                     quellmar_connectivity)
# The Arm NN backend and the module the program loads it from; TagLib's
# MP4 reader, a module too.
quellmar_layer_row(quellmar_armnnbackend         controllers     USES quellmar_coral)
quellmar_layer_row(quellmar_armnn                controllers     USES quellmar_armnnbackend)
quellmar_layer_row(quellmar_mp4tags              controllers     USES quellmar_fileoperations)
# The workflow base, its activation and the manager; the workflows
# themselves are made above and handed in.
quellmar_layer_row(quellmar_workflows            controllers     USES quellmar_coral)

quellmar_layer_row(quellmar_aivideo              aivideo)

quellmar_layer_row(quellmar_catalogues           catalogues)

quellmar_layer_row(quellmar_widgets              kit)
quellmar_layer_row(quellmar_dialogs              kit             USES quellmar_widgets)
quellmar_layer_row(quellmar_input                kit             USES quellmar_dialogs quellmar_widgets)
quellmar_layer_row(quellmar_pages                kit             USES quellmar_input quellmar_dialogs quellmar_widgets)
quellmar_layer_row(quellmar_menus                kit             USES quellmar_pages quellmar_input quellmar_dialogs
                                                                     quellmar_widgets)

quellmar_layer_row(quellmar_wireless             dialogs)
quellmar_layer_row(quellmar_aidialogs            dialogs         USES quellmar_wireless)
# The patient database, patient form, create, edit and add-files dialogs
# and the transfer progress dialog.
quellmar_layer_row(quellmar_patientdialogs       dialogs         USES quellmar_settingsdialogs)
# The review dialog, its file model, popup menu, rename dialog and preview.
quellmar_layer_row(quellmar_review               dialogs         USES quellmar_patientdialogs)
# The help viewer, the settings and option pages, the Bluetooth relay page,
# the media metadata update dialog.
quellmar_layer_row(quellmar_settingsdialogs      dialogs)

quellmar_layer_row(quellmar_statemachine         states)

quellmar_layer_row(quellmar_measurement          measurement)

# The phone-app workflow with its channels, overlay and set-up dialog.
quellmar_layer_row(quellmar_palvek               workflows)
# The beef workflow: records, store, sessions, overlay, debug replay, its
# dialogs and the visit reports.
quellmar_layer_row(quellmar_beef                 workflows)

# The update check, download and flow with their dialogs.
quellmar_layer_row(quellmar_update               administration)
# Reset, boot environment, restore, system information and welcome dialogs.
quellmar_layer_row(quellmar_admindialogs         administration  USES quellmar_update)
# The service-test registry, the tests and their dialogs.
quellmar_layer_row(quellmar_servicetests         administration  USES quellmar_update)
# Idle capture, Lua test modes, configuration dumps, power and keypad tests,
# the screenshot generators.
quellmar_layer_row(quellmar_engineering          administration)

quellmar_layer_row(quellmar_shell                shell)
