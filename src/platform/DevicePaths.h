// The device's own absolute paths of the nodes, directories and files the
// system and its tools open. They are names only: device nodes are opened
// through deviceIo() and files through rootPath(), both of which resolve
// them below the root.
#pragma once

namespace quellmar {

// Character devices of the kernel modules.
constexpr const char* c_VarniskPlNode = "/dev/varnisk_pl";
// The idle-detection module's command and telemetry node, and its capture
// bin matrix node.
constexpr const char* c_SennicTelemetryNode = "/dev/sennic_telemetry";
constexpr const char* c_SennicAcquNode = "/dev/sennic_acqu";
// The GPIO chip the power button and the lid sensor sit on.
constexpr const char* c_GpioChip1Node = "/dev/gpiochip1";
constexpr const char* c_JorvaneNode = "/dev/jorvane";
constexpr const char* c_DravikNode = "/dev/dravik";
constexpr const char* c_QyrVideoNode = "/dev/qyr_video";
constexpr const char* c_YseltNode = "/dev/yselt";
// The application's graphics (the compositor's overlay layer, 32-bit ARGB
// premultiplied, 1024 x 768), and the compositor's rings: NV12 output
// (1024 x 768 x 1.5 a frame) and the scan converter's grey cine loop
// (1024 x 768 a frame).
constexpr const char* c_GraphicsFrameBufferNode = "/dev/fb0";
constexpr const char* c_Nv12FrameBufferNode = "/dev/fb1";
constexpr const char* c_CineFrameBufferNode = "/dev/fb2";
// Physical memory: the PL system monitor's register window is mapped from it.
constexpr const char* c_PhysMemNode = "/dev/mem";
// The flash partition that holds the U-Boot environment.
constexpr const char* c_UbootEnvFlashNode = "/dev/mtd3";

// Data of the application.
constexpr const char* c_DefaultLogDir = "/home/dunlith/logs";
constexpr const char* c_UsersDir = "/home/dunlith/users/";
constexpr const char* c_AiDataDir = "/home/dunlith/data";
constexpr const char* c_ProofImageDir = "/home/dunlith/users/beef-proofs/";
// The idle detector's saved capture matrices ("idle" and "anatomy" below it).
constexpr const char* c_IdleCaptureDir = "/home/dunlith/idle-dbg";
// The beef workflow's store; SQLite's side files add "-wal", "-shm", "-journal".
constexpr const char* c_BeefDatabase = "/home/dunlith/users/beef.sqlite";
// The patient records' store.
constexpr const char* c_PatientDatabase = "/home/dunlith/users/patientdatabase.sqlite";
// The components the running system was installed with, which an upgrade
// archive's manifest is compared with.
constexpr const char* c_InstalledComponentsFile = "/home/installed.components";
constexpr const char* c_BuildTimestampFile = "/build_timestamp";
// The sysfs GPIO interface the accelerator's power lines use.
constexpr const char* c_SysfsGpioDir = "/sys/class/gpio";
// The charger's attribute that stops and resumes charging.
constexpr const char* c_ChargeInhibitAttribute = "/sys/bus/i2c/devices/1-0009/inhibit_charge";
// The USB devices the accelerator and its hub show up as.
constexpr const char* c_UsbDevicesDir = "/sys/bus/usb/devices";
// The mount tables, and the USB drive's first partition as they name it.
constexpr const char* c_MountsFile = "/proc/self/mounts";
constexpr const char* c_MountInfoFile = "/proc/self/mountinfo";
constexpr const char* c_UsbPartitionNode = "/dev/sda1";
// The program that unmounts it (run below the root).
constexpr const char* c_UmountProgram = "/bin/umount";
// The kernel's memory counters (the recorder's performance log reads the
// dirty pages from it).
constexpr const char* c_VmStatFile = "/proc/vmstat";
// The kernel's uptime in seconds (the run-time counter reads it).
constexpr const char* c_UptimeFile = "/proc/uptime";
// The process's own status (the umask a new file is made with).
constexpr const char* c_ProcessStatusFile = "/proc/self/status";
// The user data a backup copies.
constexpr const char* c_BackupSourceDir = "/home/dunlith/";
// The AI statistics database and the AI models.
constexpr const char* c_AiStatsDatabase = "/home/dunlith/users/ai_stats.sqlite";
// The Wi-Fi daemon's store of saved networks, which a restore may replace.
constexpr const char* c_KerlindStore = "/home/dunlith/users/kerlind/kerlind.json";
// The reachability check's program (run below the root).
constexpr const char* c_PingProgram = "/bin/ping";
constexpr const char* c_AiModelDir = "/usr/share/quellmar/resources/tflite/";

// The key switch controller's key-click attribute and the goggles' serial node.
constexpr const char* c_KeyClickAttribute = "/sys/bus/i2c/devices/0-0038/key_click";
// The board EEPROM (address 0x50 on I2C bus 0), a byte-addressed file.
constexpr const char* c_BoardEepromFile = "/sys/bus/i2c/devices/0-0050/eeprom";
// The power supplies of the charger module ("present", "online", "status")
// and of the battery's gas gauge ("capacity", "time_to_full_avg",
// "time_to_empty_avg").
constexpr const char* c_ChargerSupplyDir = "/sys/class/power_supply/fennsk_ac";
constexpr const char* c_GaugeSupplyDir = "/sys/class/power_supply/sbs-1-000b";
constexpr const char* c_GoggleNode = "/dev/ttyACM0";
// The hardware monitor's sensor groups: the PL and PS system monitors' IIO
// devices, the power sequencer's and the current monitor's hwmon folders,
// the battery's gas gauge, and the program that reads the reboot counter.
constexpr const char* c_PlSystemMonitorIioDir = "/sys/bus/iio/devices/iio:device0";
constexpr const char* c_AmsIioDir = "/sys/bus/iio/devices/iio:device1";
constexpr const char* c_SequencerHwmonDir = "/sys/bus/i2c/devices/1-005c/hwmon";
constexpr const char* c_InaHwmonDir = "/sys/bus/i2c/devices/1-0045/hwmon";
constexpr const char* c_BatteryGaugeDir = "/sys/bus/i2c/devices/1-000b/power_supply/sbs-1-000b";
constexpr const char* c_I2cGetProgram = "/usr/sbin/i2cget";
// The probe's one-wire bus master, whose slaves hold the probe EEPROMs.
constexpr const char* c_W1BusMasterDir = "/sys/devices/w1_bus_master1/";
// The sounder's input event node, and the program that plays a tone
// pattern on it (run below the root).
constexpr const char* c_SounderEventNode = "/dev/input/event3";
constexpr const char* c_BeepProgram = "/usr/bin/beep";
// The power commands, handed to sudo as the device names them: sudo runs
// them and its rules name these paths, so they are never put below the
// root (under a root, sudo is the root's stand-in).
constexpr const char* c_PoweroffProgram = "/sbin/poweroff";
constexpr const char* c_RebootProgram = "/sbin/reboot";
// The U-Boot environment tools' configuration (the flash offsets they use).
constexpr const char* c_UbootToolConfig = "/etc/fw_env.config";

// Where the service-test results bundles live when the definitions file
// names no results path of its own.
constexpr const char* c_ServiceTestResultsDir = "/home/dunlith/service-test";
// The module loader the radio test dialog runs for the Wi-Fi chip's driver
// (by its full path, below the root).
constexpr const char* c_ModprobeProgram = "/sbin/modprobe";

// The temporary directory that kestrin's reports and dumps go to.
constexpr const char* c_TempDir = "/tmp";
// The probe scripts' directory, a link to the private directory (made from
// the template by mkdtemp) their package is deciphered into.
constexpr const char* c_ProbeScriptDir = "/tmp/lua";
constexpr const char* c_PrivateScriptDirTemplate = "/tmp/decLua.XXXXXX";

// Register memory the simulated board shares between processes.
constexpr const char* c_SimBoardStateDir = "/run/quellmar-sim";

// The application's shipped data files (catalogues, help, images, scripts).
constexpr const char* c_ResourcesDir = "/usr/share/quellmar/resources";
// Its catalogues' folder, and the probe scripts' enciphered package.
constexpr const char* c_ResourcesJsonDir = "/usr/share/quellmar/resources/json";
constexpr const char* c_ProbeScriptPackage = "/usr/share/quellmar/resources/lua.tare";
// Where the device mounts the USB drive's first partition.
constexpr const char* c_StickMountPoint = "/run/media/sda1";
// The platform's backup script, which archives the user data to a stick.
constexpr const char* c_BackupScript = "/usr/bin/backup.sh";
// The kernel's random source.
constexpr const char* c_RandomNode = "/dev/random";

} // namespace quellmar
