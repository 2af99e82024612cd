/*
 * Turns a named pattern into a word list for the beep program and starts that program, or drives
 * the sounder's event node directly. The named functions pair arguments(), which builds the words
 * and touches no state, with beep(), which checks the shared enable flag, starts the process and
 * emits the signal. alert() goes another way: it opens the node itself, blocks for the whole tone
 * and does not look at the flag.
 */
#include "monitoring/SystemSound.h"

#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "utilities/SafeProcess.h"

#include <QFile>
#include <QThread>

#include <cstdint>
#include <cstring>
#include <linux/input.h>

const char* const SystemSound::c_BeepProgram = quellmar::c_BeepProgram;
const char* const SystemSound::c_SounderNode = quellmar::c_SounderEventNode;

namespace {

QStringList tones(std::initializer_list<std::pair<int, int>> list)
{
    SystemSound::BeepArgList args;
    for (const auto& tone : list)
        args.addTone(tone.first, tone.second);
    return args.toStringList();
}

} // namespace

SystemSound::BeepArgList& SystemSound::BeepArgList::addTone(const int& frequency, const int& length)
{
    append(BeepArg{frequency, length, -1});
    return *this;
}

SystemSound::BeepArgList& SystemSound::BeepArgList::addDelay(const int& delay)
{
    append(BeepArg{-1, -1, delay});
    return *this;
}

QStringList SystemSound::BeepArgList::toStringList() const
{
    QStringList words;
    for (const BeepArg& arg : *this) {
        // The -1 in unused fields fails these tests, so a pause yields no tone words, and a tone
        // with a zero or negative value is dropped. {1000, 200} then {800, 200} gives -f 1000 -l
        // 200 -n -f 800 -l 200.
        if (arg.length > 0 && arg.frequency > 0) {
            if (!words.isEmpty())
                words << QStringLiteral("-n");
            words << QStringLiteral("-f") << QString::number(arg.frequency) << QStringLiteral("-l")
                  << QString::number(arg.length);
        }
        if (arg.delay > 0 && !words.isEmpty())
            words << QStringLiteral("-D") << QString::number(arg.delay);
    }
    return words;
}

QStringList SystemSound::arguments(Pattern pattern)
{
    switch (pattern) {
    case Warning:
        return tones({{1000, 200}, {800, 200}});
    case Critical:
        return tones({{1000, 200}, {800, 200}, {600, 400}});
    // tones() puts separators just between its own tones, so the words appended here have to open
    // with their own "-n".
    case BatLow:
        // The critical tones, then 1000 Hz twice, 500 ms apart, no length.
        return tones({{1000, 200}, {800, 200}, {600, 400}}) << QStringList{"-n", "-f", "1000", "-r", "2", "-d", "500"};
    case Success:
        return tones({{600, 100}, {800, 100}, {1000, 100}});
    case KeyboardUnlocked:
        return tones({{600, 100}, {800, 100}});
    case KeyboardLocked:
        return tones({{800, 100}, {600, 100}});
    case AutoRecordStart:
        return tones({{800, 100}});
    case SystemShutdown:
        return tones({{1000, 300}, {800, 300}, {600, 300}});
    case EnterDeepPowerDown:
        return tones({{600, 250}, {400, 200}, {600, 250}});
    case ExitDeepPowerDown:
        return tones({{400, 250}, {600, 200}, {400, 250}});
    }
    // Reached just for a value outside the enumeration.
    return QStringList();
}

void SystemSound::beep(const QStringList& arguments, const bool& force, Pattern pattern)
{
    SystemSound* sound = Instance();
    if (!force && !sound->m_Enabled)
        return;
    // A missing or unstartable program loses the pattern silently.
    SafeProcess::startDetachedSafely(QString::fromLatin1(c_BeepProgram), arguments);
    // A silenced pattern has returned above and emits nothing.
    emit sound->played(pattern, arguments);
}

void SystemSound::beepWarning(bool force)
{
    beep(arguments(Warning), force, Warning);
}

void SystemSound::beepCritical(bool force)
{
    beep(arguments(Critical), force, Critical);
}

void SystemSound::beepBatLow(bool force)
{
    beep(arguments(BatLow), force, BatLow);
}

void SystemSound::beepSuccess(bool force)
{
    beep(arguments(Success), force, Success);
}

void SystemSound::keyboardUnlocked(bool force)
{
    beep(arguments(KeyboardUnlocked), force, KeyboardUnlocked);
}

void SystemSound::keyboardLocked(bool force)
{
    beep(arguments(KeyboardLocked), force, KeyboardLocked);
}

void SystemSound::beepAutoRecordStart(bool force)
{
    beep(arguments(AutoRecordStart), force, AutoRecordStart);
}

void SystemSound::beepSystemShutdown(bool force)
{
    beep(arguments(SystemShutdown), force, SystemShutdown);
}

void SystemSound::beepEnterDeepPowerDown(bool force)
{
    beep(arguments(EnterDeepPowerDown), force, EnterDeepPowerDown);
}

void SystemSound::beepExitDeepPowerDown(bool force)
{
    beep(arguments(ExitDeepPowerDown), force, ExitDeepPowerDown);
}

int SystemSound::alert(int frequency, int seconds)
{
    QFile sounder(Quellmar::rootPath(c_SounderNode));
    // Unbuffered sends a record to the node at once; with a buffer the tone could wait inside
    // QFile until after the sleep.
    if (!sounder.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        LOGE << "Failed to open input3";
        return -1;
    }
    // One input event record as a 64-bit system lays it out: time stamp
    // (zero), EV_SND, SND_TONE, the frequency (0 silences).
    auto write = [&sounder](int32_t value) {
        input_event event;
        std::memset(&event, 0, sizeof event);
        event.type = EV_SND;
        event.code = SND_TONE;
        event.value = value;
        sounder.write(reinterpret_cast<const char*>(&event), sizeof event);
    };
    write(frequency);
    QThread::sleep(static_cast<unsigned long>(seconds));
    // The first record carries no length, so the tone would go on without this one.
    write(0);
    return 0;
}

bool SystemSound::setEnabled(int enabled)
{
    // A value of 2 turns the sounds on just as 1 does. The flag is read when a beep is requested,
    // so a process already started plays on.
    m_Enabled = enabled != 0;
    return true;
}
