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
    administration  # update, service tests, engineering tools
    shell)          # builds and wires everything

#                  library                       layer           same-layer libraries it may use
quellmar_layer_row(quellmar_platform_pl          device)
quellmar_layer_row(quellmar_platform             device          USES quellmar_platform_pl)
quellmar_layer_row(quellmar_gpiod                device          USES quellmar_platform)

quellmar_layer_row(quellmar_simboard             simulated)
quellmar_layer_row(quellmar_simdisplay           simulated       USES quellmar_simboard)

quellmar_layer_row(quellmar_core                 core)

quellmar_layer_row(quellmar_utilities            utilities)
quellmar_layer_row(quellmar_secrets              utilities       USES quellmar_utilities)

quellmar_layer_row(quellmar_settings             settings)

quellmar_layer_row(quellmar_sighandler           controllers)
quellmar_layer_row(quellmar_varnisk              controllers     USES quellmar_sighandler)
quellmar_layer_row(quellmar_probe                controllers     USES quellmar_varnisk)
quellmar_layer_row(quellmar_models               controllers     USES quellmar_varnisk quellmar_monitoring)
quellmar_layer_row(quellmar_gstreamer            controllers     USES quellmar_varnisk)
quellmar_layer_row(quellmar_gestationTables      controllers)
quellmar_layer_row(quellmar_graphicsItems        controllers     USES quellmar_probe quellmar_monitoring)
quellmar_layer_row(quellmar_caliperItems         controllers     USES quellmar_graphicsItems quellmar_gestationTables)
quellmar_layer_row(quellmar_connectivity         controllers     USES quellmar_gstreamer quellmar_graphicsItems)
quellmar_layer_row(quellmar_patientdatabase      controllers)
quellmar_layer_row(quellmar_coral                controllers)
quellmar_layer_row(quellmar_fileoperations       controllers     USES quellmar_gstreamer quellmar_varnisk quellmar_probe
                                                                     quellmar_coral quellmar_patientdatabase)
quellmar_layer_row(quellmar_workflows            controllers)
quellmar_layer_row(quellmar_statisticsUploader   controllers)
quellmar_layer_row(quellmar_monitoring           controllers)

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
quellmar_layer_row(quellmar_review               dialogs)
quellmar_layer_row(quellmar_help                 dialogs)

quellmar_layer_row(quellmar_statemachine         states)

quellmar_layer_row(quellmar_caliper              measurement)

quellmar_layer_row(quellmar_update               administration)
quellmar_layer_row(quellmar_servicetests         administration)
quellmar_layer_row(quellmar_engineering          administration)

quellmar_layer_row(quellmar_shell                shell)
