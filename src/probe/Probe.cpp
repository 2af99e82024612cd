/*
 * Turns the operator's settings into calls of global Lua functions and moves the sequencer and the
 * front end between the scan states. A format setter hands its value to the scripts through
 * runScript, then applyFormatChange holds a running sequencer in Update, applies the format and
 * returns to Run. The Lua state is opened at first use, after the thread started by the
 * constructor has finished. A new format is completed in two steps: applyFormat stores scaling and
 * frame rate in m_PendingFormat, and updateBoundingPoly joins them with the polygon into
 * m_CurrentFormat. The format setters and setState need an attached probe.
 */
#include "probe/Probe.h"

#include "probe/Encrypt.h"
#include "probe/IdleDetector.h"
#include "probe/LuaVarniskLib.h"
#include "probe/ProbeLuaCreator.h"
#include "probe/ProcIdleDetector.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "core/RootPath.h"
#include "platform/DevicePaths.h"
#include "utilities/LuaSandbox.h"
#include "varnisk/AFE5832.h"
#include "varnisk/BeFo.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/Host.h"
#include "varnisk/Proc.h"
#include "varnisk/Scan.h"
#include "varnisk/ScanConverter.h"
#include "varnisk/TX7516.h"

#include <QFile>
#include <QMetaEnum>
#include <QTextStream>
#include <QThread>

#include <lua.hpp>

#include <cmath>
#include <mutex>
#include <set>
#include <string>

namespace {

// File and slave names are appended to this without a separator, so it has to end in a slash.
const char* const c_W1Dir = quellmar::c_W1BusMasterDir;
const char* const c_W1Slaves = "w1_master_slaves";
constexpr int c_EepromRecord = Probe::c_EepromRecordBytes;
const char* const c_TimeFormat = "MM/dd/yyyy - hh:mm:ss";

// A value that the enumeration does not name gives a null string, so log lines then show nothing
// in its place.
template <typename E>
QString keyName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// Lua numbers as result codes: an integer, or a float rounded to nearest.
bool toCode(lua_State* L, int index, long long& code)
{
    // On failure code is left as it was. Text is refused even when it looks like a number: 3 and
    // 2.6 give 3, "3" gives false.
    if (lua_isinteger(L, index)) {
        code = lua_tointeger(L, index);
        return true;
    }
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const lua_Number number = lua_tonumber(L, index);
    // Rounding NaN or an infinity to an integer has no defined result, so both count as no number.
    if (!std::isfinite(number))
        return false;
    code = std::llround(number);
    return true;
}

// Protected "t[k]" for a table or userdata (whose metamethods may raise):
// [t, k] -> [value].
int protectedGet(lua_State* L)
{
    // The key is replaced by the value on top of the stack, and that one value is returned to the
    // protected call.
    lua_gettable(L, 1);
    return 1;
}

// Pushes the global of that name, read raw: a metatable that the scripts
// put on the globals runs no code outside a protected call.
void pushGlobal(lua_State* L, const char* name)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    // Drops the globals table from under the value, so one slot is added in all: the value, or nil
    // for a name that is not set.
    lua_remove(L, -2);
}

// Pushes global[key] under protection; nil when the global is neither a
// table nor a userdata or reading raised. Returns whether it was one.
bool pushField(lua_State* L, const char* global, const char* key)
{
    pushGlobal(L, global);
    const int type = lua_type(L, -1);
    if (type != LUA_TTABLE && type != LUA_TUSERDATA) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return false;
    }
    // A call expects the function below its arguments, so it is moved under the object before the
    // key is pushed.
    lua_pushcfunction(L, quellmar::lua::guarded<protectedGet>);
    lua_insert(L, -2);
    lua_pushstring(L, key);
    // On an error the error object is swapped for nil. Exactly one value is therefore pushed on
    // each path, which lets callers read index -1 without asking how the lookup went.
    if (quellmar::lua::protectedCall(L, 2, 1) != LUA_OK) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return true;
}

// File names of script records live as long as the process: a record keeps
// only a pointer to its file text.
const char* internedFile(const std::string& file)
{
    static std::mutex mutex;
    static std::set<std::string> files;
    std::lock_guard<std::mutex> lock(mutex);
    // The nodes of a std::set do not move, so the pointer stays valid while other names are added.
    // A name that is already there gives the pointer handed out before, and the set grows by
    // distinct file names, not by records.
    return files.insert(file).first->c_str();
}

// Every argument is checked before the first text is made: a failed check
// raises a Lua error, which would skip the texts' destructors.
int plog(lua_State* L)
{
    // The arguments are level, file, function, line, message and an optional strip flag. A level
    // or line given as a float is rounded by toCode.
    long long level = 0;
    long long line = 0;
    if (!toCode(L, 1, level))
        return luaL_argerror(L, 1, "number expected");
    if (!toCode(L, 4, line))
        return luaL_argerror(L, 4, "number expected");
    const char* file = luaL_checkstring(L, 2);
    const char* function = luaL_checkstring(L, 3);
    const char* message = luaL_checkstring(L, 5);
    // A missing sixth argument reads as false, so the message is logged with its paths intact.
    const bool strip = lua_toboolean(L, 6);
    Probe::plogLua(int(level), QString::fromUtf8(file), QString::fromUtf8(function), int(line),
                   QString::fromUtf8(message), strip);
    return 0;
}

} // namespace

// The idle parameters start filled in. The normal ones are built without arguments and take the
// operator's values as setTHI, setMaxFrate and setLineDensity are called, which is why their
// isValid() is asked before they are put back.
Probe::Probe()
    : m_ScriptDir(Encrypt::scriptDir())
    , m_IdleParams(std::make_unique<ProbeIdleParams>(0, Low, 1))
    , m_NormalParams(std::make_unique<ProbeIdleParams>())
{
    // A missing module is logged and the object is still built; attachProbe later refuses through
    // checkModules, so the hardware steps of setState are not reached with a null module.
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    m_Scan = ctrl->getScan();
    m_BeFo = ctrl->getBeFo();
    m_Host = ctrl->getHost();
    m_Proc = ctrl->getProc();
    m_Pulser = ctrl->getPulser();
    m_Afe = ctrl->getAfe();
    if (!m_Scan)
        LOGE << "Probe: Scan module not available";
    if (!m_BeFo)
        LOGE << "Probe: BeFo module not available";
    if (!m_Host)
        LOGE << "Probe: Host module not available";
    if (!m_Proc)
        LOGE << "Probe: Proc module not available";
    if (!m_Pulser)
        LOGE << "Probe: Pulser module not available";
    if (!m_Afe)
        LOGE << "Probe: AFE module not available";
    // m_IdleDetector is a plain pointer to the object that m_ProcDetector owns. Without a Proc
    // module it is not set here, and users go through checkProc or test the pointer first.
    if (m_Proc) {
        m_ProcDetector = std::make_unique<ProcIdleDetector>(m_Proc);
        m_IdleDetector = m_ProcDetector.get();
    }

    // The package's programs run beside the construction of the rest of
    // the system; the result is taken over at the scripts' first use.
    m_Prepared = std::make_shared<std::unique_ptr<Encrypt>>();
    // The thread captures the shared result slot and not this, so the slot lives as long as the
    // thread's function needs it and no member is touched from there.
    m_Preparing.reset(QThread::create([prepared = m_Prepared] { *prepared = std::make_unique<Encrypt>(); }));
    m_Preparing->setObjectName(QStringLiteral("ProbeScripts"));
    m_Preparing->start();

    // The types have to be known by name before signals carrying them can be queued to a receiver
    // in another thread.
    qRegisterMetaType<ProbeFormat>("ProbeFormat");
    qRegisterMetaType<Probe::ScanState>("Probe::ScanState");
    qRegisterMetaType<Probe::ScanDir>("Probe::ScanDir");
    connect(ctrl, &CtrlVarnisk::notifyIdleStatusChanged, this, &Probe::changeIdleState);
    connect(ctrl, &CtrlVarnisk::notifyProbeConnectionChanged, this, &Probe::changeConnectionStatus);
    if (ScanConverter* converter = ctrl->getScanConverter())
        connect(converter, &ScanConverter::boundingPolyChanged, this, &Probe::updateBoundingPoly);
    // Direct, so the line is written inside the emit, in order with the log lines around the state
    // change.
    connect(
        this, &Probe::scanStateChanged, this,
        [](const Probe::ScanState& state) { LOGD << "Probe changed into " << keyName(state); }, Qt::DirectConnection);
}

Probe::~Probe()
{
    LOGI << "Destroy Probe";
    // Detaching powers the front end down and calls a Lua function, so it has to come before the
    // Lua state is closed.
    if (m_ProbeAttached)
        detachProbe();
    // A package still being deciphered is finished, so that its teardown
    // removes the plain scripts.
    awaitScripts();
    // The state goes before the package, so the script directory still exists while the scripts
    // are being shut down.
    quellmar::lua::closeState(m_Lua);
    m_Lua = nullptr;
    m_Package.reset();
}

// Does its work once, on the first call that needs the scripts, and may block there until the
// package is ready. It is const because getLuaReady is, and changes members all the same.
void Probe::awaitScripts() const
{
    if (!m_Preparing)
        return;
    // Waiting for the thread's end comes before the slot is read, since the thread writes it
    // without a lock. The emptied m_Preparing then marks the hand-over as done and makes later
    // calls return at once.
    m_Preparing->wait();
    m_Preparing.reset();
    m_Package = std::move(*m_Prepared);
    m_Prepared.reset();
    if (m_Package && m_Package->getLuaReady())
        openScripts();
    else
        LOGW << "Attempt to use probe object without lua!";
}

// Leaves one of three results: no m_Lua when the state could not be made, an open m_Lua without
// m_ScriptsReady when init.lua or the bitstream check failed, or both. callScript asks for m_Lua
// alone, attachProbe for the full readiness.
void Probe::openScripts() const
{
    m_Lua = quellmar::lua::newState();
    if (!m_Lua) {
        LOGE << "Cannot create the Lua state!";
        return;
    }
    // The package is enciphered but not authenticated: its scripts get the
    // register library and what they compute with, nothing of the system.
    quellmar::lua::openLibraries(m_Lua, quellmar::lua::DebugInfo);
    // The last argument also stores the library as the global "varnisk"; the copy left on the
    // stack is not needed and is popped.
    luaL_requiref(m_Lua, "varnisk", luaopen_varnisk_lib, 1);
    lua_pop(m_Lua, 1);
    lua_register(m_Lua, "plog", quellmar::lua::guarded<plog>);

    // The scripts and their modules come from the script directory only.
    const QByteArray dir = QFile::encodeName(m_ScriptDir.absolutePath());
    lua_getglobal(m_Lua, "package");
    // Replaces Lua's default search path. Lua puts the module name in place of the question mark,
    // with dots as slashes, so "a.b" is looked for as a/b.lua and then as a/b/init.lua below the
    // directory.
    lua_pushstring(m_Lua, (dir + "/?.lua;" + dir + "/?/init.lua").constData());
    lua_setfield(m_Lua, -2, "path");
    lua_pop(m_Lua, 1);

    const QByteArray init = QFile::encodeName(m_ScriptDir.absoluteFilePath(QStringLiteral("init.lua")));
    // Mode "t" accepts source text and refuses precompiled chunks, which Lua loads without
    // verifying their bytecode. A load error and a run error both leave their message on top of
    // the stack, so one log line serves both.
    if (luaL_loadfilex(m_Lua, init.constData(), "t") != LUA_OK || quellmar::lua::protectedCall(m_Lua, 0, 0) != LUA_OK) {
        LOGE << "Cannot run init.lua: " << QString::fromUtf8(lua_tostring(m_Lua, -1));
        lua_settop(m_Lua, 0);
        return;
    }
    // Runs after init.lua because that script has to define the version table that is examined.
    m_ScriptsReady = checkBitstream();
    lua_settop(m_Lua, 0);
}

// Compares the build time the scripts ask for with that of the loaded bitstream. Its values stay
// on the Lua stack on each way out; openScripts clears them afterwards.
bool Probe::checkBitstream() const
{
    pushGlobal(m_Lua, "VERSION_HALVIC_LUA");
    if (!lua_istable(m_Lua, -1)) {
        LOGE << "The probe scripts define no VERSION_HALVIC_LUA!";
        return false;
    }
    lua_rawgeti(m_Lua, -1, 1);
    lua_rawgeti(m_Lua, -2, 2);
    // The types are checked first because lua_tostring would turn a number into text in place and
    // let it pass as a version.
    if (lua_type(m_Lua, -2) != LUA_TSTRING || lua_type(m_Lua, -1) != LUA_TSTRING) {
        LOGE << "VERSION_HALVIC_LUA holds no version and bitstream time texts!";
        return false;
    }
    LOGI << QStringLiteral("Lua version %1").arg(QString::fromUtf8(lua_tostring(m_Lua, -2)));
    bool ok = false;
    const uint word = QString::fromUtf8(lua_tostring(m_Lua, -1)).toUInt(&ok, 16);
    if (!ok) {
        LOGE << "Cannot read required bitstream timestamp from Lua";
        return false;
    }
    // The 32 bits hold, from the top, day (5), month (4), years since 2000 (6), hour (5), minute
    // (6) and second (6). Hour 10 and minute 30 are 10 << 12 = 0xA000 and 30 << 6 = 0x780, so a
    // word whose low 17 bits are 0xA780 means 10:30:00.
    const QDateTime required(QDate(2000 + int((word >> 17) & 0x3F), int((word >> 23) & 0xF), int(word >> 27)),
                             QTime(int((word >> 12) & 0x1F), int((word >> 6) & 0x3F), int(word & 0x3F)), Qt::LocalTime);
    QDateTime build;
    if (!CtrlVarnisk::Instance()->getBuildTS(build)) {
        LOGE << "Cannot get bitstream build timestamp!";
        return false;
    }
    // A bitstream built at exactly the required time is accepted; just an earlier one is refused.
    if (build < required) {
        LOGE << QStringLiteral("Bitstream is to old!\n    Required %1\n    Current  %2")
                    .arg(required.toString(c_TimeFormat), build.toString(c_TimeFormat));
        return false;
    }
    return true;
}

// True when the package was unpacked, init.lua ran without an error and the bitstream is new
// enough. The first call may wait for the preparing thread.
bool Probe::getLuaReady() const
{
    awaitScripts();
    return m_Package && m_Package->getLuaReady() && m_ScriptsReady;
}

// Goes through the whole list instead of stopping at the first gap, so one failed attach logs each
// missing module.
bool Probe::checkModules()
{
    bool ok = true;
    auto check = [&ok](const void* module, const char* message) {
        if (!module) {
            LOGE << message;
            ok = false;
        }
    };
    check(m_Scan, "Scan module is null!");
    check(m_BeFo, "BeFo module is null!");
    check(m_Host, "Host module is null!");
    check(m_Pulser, "Pulser module is null!");
    check(m_Afe, "AFE module is null!");
    check(m_Proc, "Proc module is null!");
    return ok;
}

// Guards the places that use m_IdleDetector without a test of their own. The error is logged under
// the location handed in, not under this function, so that the record shows which operation was
// refused.
bool Probe::checkProc(const Location& location) const
{
    if (m_Proc && m_IdleDetector)
        return true;
    qlog::RecordStream(qlog::c_MainInstance, qlog::error, location.function, location.line, location.file)
        << "Proc module not available";
    return false;
}

void Probe::plogLua(const int& level, const QString& file, const QString& function, const int& line,
                    const QString& message, const bool& strip)
{
    // The scripts' directory as this process sees it (below the device
    // root), and as the scripts name it.
    static const QString scriptDir = QString::fromLatin1(Encrypt::c_ScriptDir) + QLatin1Char('/');
    const QString rootedDir = Encrypt::scriptDir() + QLatin1Char('/');
    // The scripts count severity the other way round: level 0 becomes 6, level 2 becomes 4 and
    // level 5 becomes 1. Any other level is logged as none.
    const qlog::Severity severity = level >= 0 && level <= 5 ? qlog::Severity(6 - level) : qlog::none;
    QString text = message;
    // The rooted path goes first because it can end in the plain one. With /r/s/ and /s/, removing
    // /s/ first would turn /r/s/x into /rx, and the rooted path would no longer be found.
    if (strip)
        text.remove(rootedDir).remove(scriptDir);
    // A negative line means the script gave no usable position, so the record carries this C++
    // place instead.
    if (line < 0) {
        if (qlog::isEnabled(qlog::c_MainInstance, severity) || severity == qlog::none)
            qlog::RecordStream(qlog::c_MainInstance, severity, QLOG_FUNC, __LINE__, __FILE__) << text;
        return;
    }
    qlog::Logger* logger = qlog::get(qlog::c_MainInstance);
    if (!logger)
        return;
    // The name below the scripts' directory; Lua shortens a long path at its
    // start ("..."), so whatever stands before the directory goes.
    const int at = file.lastIndexOf(scriptDir);
    // A path such as <dir>/a/b.lua becomes a/b.lua; a name without the directory is kept whole.
    const QString strippedFile = at >= 0 ? file.mid(at + scriptDir.size()) : file;
    // Filled in by hand rather than through RecordStream, so that function, line and file name the
    // script's own place, with the function shown as file::function.
    qlog::Record record;
    record.severity = severity;
    record.func = QStringLiteral("%1::%2").arg(strippedFile, function).toStdString();
    record.line = size_t(line);
    record.file = internedFile(strippedFile.toStdString());
    record.message = text.toStdString();
    gettimeofday(&record.time, nullptr);
    record.tid = qlog::currentThreadId();
    logger->write(record);
}

// Calls one global Lua function and leaves the stack as high as it found it, on success and on
// failure. pushArguments returns how many values it pushed, and readResults runs while the results
// are still on the stack.
Probe::CallResult Probe::callScript(const char* name, const std::function<int(lua_State*)>& pushArguments, int results,
                                    const std::function<void(lua_State*)>& readResults)
{
    CallResult result;
    awaitScripts();
    if (!m_Lua) {
        result.error = QStringLiteral("the probe scripts are not loaded");
        return result;
    }
    const int top = lua_gettop(m_Lua);
    pushGlobal(m_Lua, name);
    const int arguments = pushArguments ? pushArguments(m_Lua) : 0;
    // A name the scripts do not define was pushed as nil, and calling nil fails here like any
    // script error, so it needs no check of its own.
    if (quellmar::lua::protectedCall(m_Lua, arguments, results) != LUA_OK) {
        const char* text = lua_tostring(m_Lua, -1);
        // The text is copied before the stack is cut back, since the pointer belongs to the Lua
        // value on it.
        result.error = text ? QString::fromUtf8(text) : QStringLiteral("(error object is not a string)");
        lua_settop(m_Lua, top);
        return result;
    }
    result.called = true;
    // The first result sits just above the old top. Lua fills up missing results with nil, so a
    // function that returns nothing gives called without hasCode.
    result.hasCode = toCode(m_Lua, top + 1, result.code);
    if (readResults)
        readResults(m_Lua);
    lua_settop(m_Lua, top);
    return result;
}

// The success code is looked up in the scripts' own table ERROR_CODES at each check. If that entry
// is missing or is no number, no result counts as success.
bool Probe::isSucceeded(const CallResult& result)
{
    if (!result.called || !result.hasCode || !m_Lua)
        return false;
    const int top = lua_gettop(m_Lua);
    long long succeeded = 0;
    pushField(m_Lua, "ERROR_CODES", "SUCCEEDED");
    const bool ok = toCode(m_Lua, -1, succeeded) && succeeded == result.code;
    lua_settop(m_Lua, top);
    return ok;
}

// Success takes two things: the call ran without a Lua error, and its first result is the success
// code. The two failures are logged with different texts.
bool Probe::runScript(const ScriptCall& call, long long* code)
{
    const CallResult result = callScript(call.name, call.arguments, call.results, call.readResults);
    if (!result.called) {
        if (call.callFailure.isNull())
            LOGE << "Failed to call " << call.name << ": " << result.error;
        else
            LOGE << call.callFailure << result.error;
        return false;
    }
    // Written before the code is judged, so the caller also gets the code of a refused call. A
    // call that raised leaves it untouched.
    if (code)
        *code = result.code;
    // A call marked zeroIsSuccess is measured against 0, the others against the scripts'
    // SUCCEEDED.
    const bool ok = call.zeroIsSuccess ? result.hasCode && result.code == 0 : isSucceeded(result);
    if (!ok) {
        if (call.withCode)
            LOGE << call.codeFailure << result.code;
        else
            LOGE << call.codeFailure;
        return false;
    }
    return true;
}

// SetFormatBM and SetParamBM: the id and one value.
Probe::ScriptCall Probe::bmCall(const char* name, int id, const std::function<void(lua_State*)>& pushValue)
{
    ScriptCall call;
    call.name = name;
    // pushValue has to push exactly one value, because the count of two is fixed here. It is
    // captured by copy, but what it refers to must live until runScript returns.
    call.arguments = [id, pushValue](lua_State* L) {
        lua_pushinteger(L, id);
        pushValue(L);
        return 2;
    };
    call.codeFailure = QStringLiteral("%1 failed: ").arg(QLatin1String(name));
    return call;
}

// The result 0 stands for a real zero as well as for a missing Lua state, table or key and for an
// entry that is no number.
long long Probe::globalNumber(const char* table, const QString& key)
{
    awaitScripts();
    if (!m_Lua)
        return 0;
    const int top = lua_gettop(m_Lua);
    long long value = 0;
    pushField(m_Lua, table, key.toUtf8().constData());
    if (!toCode(m_Lua, -1, value))
        value = 0;
    lua_settop(m_Lua, top);
    return value;
}

// ---- Identity and attachment ----

QString Probe::findEepromFile()
{
    QFile slaves(Quellmar::rootPath(QString::fromLatin1(c_W1Dir) + QLatin1String(c_W1Slaves)));
    if (!slaves.open(QIODevice::ReadOnly)) {
        LOGE << "Failed to open " << slaves.fileName() << "!";
        return QString();
    }
    QTextStream stream(&slaves);
    QString id;
    // Reads up to the first white space, so the first slave listed is the one taken.
    stream >> id;
    if (id.isEmpty()) {
        LOGE << "No EEPROM found!";
        return QString();
    }
    // The path is given without the device root; callers put it through rootPath when they open
    // the file.
    return QString::fromLatin1(c_W1Dir) + id + QStringLiteral("/eeprom");
}

// Each failure gives a null string. attachCurrentProbe hands it on as it is, and attachProbe does
// the telling.
QString Probe::getAttachedProbe()
{
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    if (!ctrl->isReady()) {
        LOGE << "Cannot read the probe's name: the ultrasound IP is not ready";
        return QString();
    }
    if (!getLuaReady()) {
        LOGE << "Attempt to use Probe object with no lua!";
        return QString();
    }
    if (!ctrl->isProbeConnected()) {
        LOGE << "No probe connected!";
        return QString();
    }
    // Looked up anew at each reading, because another probe brings another slave id.
    // updateProbeEeprom reuses the path found here.
    m_EepromPath = findEepromFile();
    if (m_EepromPath.isNull())
        return QString();
    LOGI << "EEPROM path = " << m_EepromPath;
    QFile eeprom(Quellmar::rootPath(m_EepromPath));
    if (!eeprom.open(QIODevice::ReadOnly)) {
        LOGE << "Failed to open " << eeprom.fileName() << "!";
        return QString();
    }
    QTextStream stream(&eeprom);
    stream.setCodec("UTF-8");
    QString name;
    stream >> name;
    // The zero bytes after the line feed are no white space to the stream.
    name = name.section(QChar(0), 0, 0);
    if (!name.isEmpty())
        LOGI << "Probe is '" << name << "'";
    // A blank memory gives an empty name, which is returned as null because attachProbe tests
    // isNull() and not isEmpty().
    return name.isEmpty() ? QString() : name;
}

bool Probe::updateProbeEeprom(const QString& name)
{
    if (!CtrlVarnisk::Instance()->isProbeConnected()) {
        LOGE << "Attempt to use Probe but no probe is connected!";
        return false;
    }
    if (m_EepromPath.isNull())
        m_EepromPath = findEepromFile();
    if (m_EepromPath.isNull())
        return false;
    // The w1 slave's "eeprom" attribute writes the record at its start and
    // keeps the rest of the memory: opened for writing without truncation.
    QFile eeprom(Quellmar::rootPath(m_EepromPath));
    if (!eeprom.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        LOGE << "Failed to open EEPROM " << eeprom.fileName() << " for writing!";
        return false;
    }
    const QByteArray text = name.toUtf8() + '\n';
    if (!fitsEepromRecord(name)) {
        LOGE << "Probe name too long!";
        return false;
    }
    // The record has a fixed length: the name, a line feed, then zeros. replace() takes out as
    // many bytes as it puts in, so the length stays, and nothing of a longer earlier name remains
    // behind a shorter one.
    QByteArray record(c_EepromRecord, '\0');
    record.replace(0, text.size(), text);
    // QFile buffers what is written, so an error of the device may first show in flush(); a short
    // write is caught by the count.
    if (eeprom.write(record) != c_EepromRecord || !eeprom.flush()) {
        LOGE << "Fail to write '" << name << "' to " << eeprom.fileName();
        return false;
    }
    LOGI << "Wrote '" << name << "' to the EEPROM";
    return true;
}

// Runs from the cheap checks to the script call, and m_ProbeAttached turns true just after the
// scripts have accepted the probe. Returns 0 or -1.
int Probe::attachProbe(const QString& name, const QRect& activeArea)
{
    CtrlVarnisk* ctrl = CtrlVarnisk::Instance();
    if (!ctrl->isReady()) {
        LOGE << "Cannot attach probe: the ultrasound IP is not ready";
        return -1;
    }
    if (!ctrl->isProbeConnected()) {
        LOGE << "No probe connected!";
        return -1;
    }
    if (!getLuaReady()) {
        LOGE << "Attempt to use Probe object with no lua!";
        return -1;
    }
    if (!checkModules()) {
        LOGE << "Cannot attach probe: required Varnisk module(s) missing";
        return -1;
    }
    LOGI << "Attach '" << name << "'";
    // From here on a probe is plugged in and the scripts are there: a probe
    // that is not attached leaves a black image under "None", which the
    // operator is told the reason of (the log alone is not read at a chute).
    if (name.isNull()) {
        LOGE << "Probe name is NULL!";
        emit acquisitionFailed(QStringLiteral("The probe was not attached: no name could be read from it"));
        return -1;
    }
    // Writes the Lua module that describes this probe and gives its path, which AttachProbe then
    // receives. An empty path means failure, with the reason in failure().
    ProbeLuaCreator creator(name, QDir(m_ScriptDir.absolutePath()), this);
    const QString modulePath = creator.createLua();
    if (modulePath.isEmpty()) {
        LOGE << "Fail to create probe.lua!";
        QString why;
        switch (creator.failure()) {
        case ProbeLuaCreator::Failure::NoDescription:
            why = QStringLiteral("this scanner does not know it");
            break;
        case ProbeLuaCreator::Failure::NotWritten:
            why = QStringLiteral("its script could not be written");
            break;
        case ProbeLuaCreator::Failure::None:
        case ProbeLuaCreator::Failure::BadDescription:
            why = QStringLiteral("its description file is damaged");
            break;
        }
        emit acquisitionFailed(QStringLiteral("The probe '%1' was not attached: %2").arg(name, why));
        return -1;
    }
    LOGI << "Probe to attach: '" << name << "'";
    const QByteArray module = modulePath.toUtf8();
    ScriptCall attach;
    attach.name = "AttachProbe";
    attach.arguments = [&module](lua_State* L) {
        lua_pushlstring(L, module.constData(), size_t(module.size()));
        return 1;
    };
    attach.callFailure = QStringLiteral("Failed to call AttachProbe Lua function: ");
    attach.codeFailure = QStringLiteral("Failed to attach probe %1 error code ").arg(name);
    long long code = 0;
    if (!runScript(attach, &code)) {
        emit acquisitionFailed(
            QStringLiteral("The probe '%1' was not attached: the probe scripts refused it").arg(name));
        return -1;
    }
    LOGI << "Attached probe " << name << " ret " << code;
    // Set before setActiveArea, which refuses to work without it and which brings the new probe
    // its first format through applyFormatChange.
    m_ProbeAttached = true;
    setActiveArea(activeArea);
    emit probeChanged(name);
    return 0;
}

int Probe::attachCurrentProbe(const QRect& activeArea)
{
    return attachProbe(getAttachedProbe(), activeArea);
}

// Powers the front end down first and tells the scripts afterwards. If DetachProbe fails, the
// result is -1 but the probe still counts as detached.
int Probe::detachProbe()
{
    if (!m_ProbeAttached) {
        LOGE << "Failed to detach probe!";
        return -1;
    }
    // Observers do not see the power-down that belongs to detaching; the earlier blocking state is
    // restored rather than simply switched off.
    const bool wasBlocked = blockSignals(true);
    // Has to come before the flag is cleared, because setState refuses without an attached probe.
    setState(DeepPowerDown, true);
    m_ProbeAttached = false;
    ScriptCall detach;
    detach.name = "DetachProbe";
    detach.codeFailure = QStringLiteral("Failed to detach probe ");
    const bool detached = runScript(detach);
    blockSignals(wasBlocked);
    if (!detached)
        return -1;
    LOGI << "Detached Probe";
    return 0;
}

QString Probe::getLuaVersion()
{
    awaitScripts();
    // Asks for the Lua state alone and not for getLuaReady, so the version can still be read when
    // the bitstream is too old for the scripts.
    if (!m_Lua)
        return QString();
    const int top = lua_gettop(m_Lua);
    QString version;
    pushGlobal(m_Lua, "VERSION_HALVIC_LUA");
    if (lua_istable(m_Lua, -1)) {
        lua_rawgeti(m_Lua, -1, 1);
        if (lua_type(m_Lua, -1) == LUA_TSTRING)
            version = QString::fromUtf8(lua_tostring(m_Lua, -1));
    }
    lua_settop(m_Lua, top);
    return version;
}

void Probe::changeConnectionStatus(const bool& connected)
{
    // Reports that do not fit the present state, a second attach or a detach without a probe, are
    // logged and change nothing.
    if (connected && !m_ProbeAttached)
        attachCurrentProbe(QRect(0, 0, 1024, 768));
    else if (connected)
        LOGE << "Probe attached interrupt received, but there is already a probe attached!";
    else if (m_ProbeAttached)
        detachProbe();
    else
        LOGE << "Probe detach interrupt received, but there is no probe attached!";
}

// ---- Format ----

int Probe::getScaling() const
{
    // Zero is reported as -1, so a caller can tell a missing scaling from a value.
    return m_CurrentFormat.scaling == 0 ? -1 : int(m_CurrentFormat.scaling);
}

QRectF Probe::getActiveAreaRect() const
{
    return m_ProbeAttached ? m_CurrentFormat.boundingRect : QRectF(0, 0, 1024, 768);
}

// Has the scripts compute the format from the values set so far and stores scaling and frame rate
// as pending. It neither stops nor restarts the sequencer: a caller that is scanning goes to
// Update before and to Run after it.
bool Probe::applyFormat()
{
    if (!m_ProbeAttached) {
        LOGE << "Failed to apply format!";
        return false;
    }
    // The format about to be applied must be the operator's, so idle values still lying with the
    // scripts are replaced first. A failed revert ends the call with the flag still set, and the
    // next format tries again.
    if (m_IdleParamsApplied) {
        if (m_NormalParams->isValid()) {
            if (!setIdleParams(*m_NormalParams)) {
                LOGE << "Failed to revert idle parameters!";
                return false;
            }
            LOGD << "Reverted idle parameters";
        } else {
            LOGW << "Normal config not fully populated; skipping revert";
        }
        m_IdleParamsApplied = false;
    }

    bool errorFlag = false;
    QStringList errorLines;
    bool haveValues = false;
    long long scaling = 0;
    long long frameRate = 0;
    ScriptCall apply;
    apply.name = "ApplyFormat";
    apply.arguments = [](lua_State* L) {
        lua_pushboolean(L, 0);
        return 1;
    };
    apply.codeFailure = QStringLiteral("Failed to apply format");
    apply.withCode = false;
    // The first result is the code that runScript judges, the second a table of values that
    // readResults takes apart.
    apply.results = 2;
    apply.readResults = [&](lua_State* L) {
        // The absolute index of the second result. It stays right while each field() call below
        // pushes one more value.
        const int table = lua_gettop(L);
        // R[FORMAT_RETURN[name]], each read under protection.
        auto field = [&](const char* name) {
            pushField(L, "FORMAT_RETURN", name);
            const int type = lua_type(L, table);
            if (type != LUA_TTABLE && type != LUA_TUSERDATA) {
                lua_pop(L, 1);
                lua_pushnil(L);
                return;
            }
            // The stack goes from [key] to [key, get, table, key], and removing the lowest leaves
            // the function followed by its two arguments. The key comes from FORMAT_RETURN, so the
            // scripts decide where in their result each value stands.
            lua_pushcfunction(L, quellmar::lua::guarded<protectedGet>);
            lua_pushvalue(L, table);
            lua_pushvalue(L, -3);
            lua_remove(L, -4);
            if (quellmar::lua::protectedCall(L, 2, 1) != LUA_OK) {
                lua_pop(L, 1);
                lua_pushnil(L);
            }
        };
        long long flag = 0;
        field("ERROR_FLAG");
        // A missing or unreadable flag is no success either.
        if (!toCode(L, -1, flag) || flag != 0) {
            errorFlag = true;
            field("ERROR_MSG");
            // The message lines are separated by the character with code 1; each becomes a log
            // line of its own.
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
                errorLines = QString::fromUtf8(lua_tostring(L, -1)).split(QChar(0x0001));
            return;
        }
        // Both values go through toCode and are whole numbers from here on: a frame rate of 29.6
        // is taken as 30.
        field("SCALING");
        const bool scalingOk = toCode(L, -1, scaling);
        field("FRAMERATE");
        haveValues = scalingOk && toCode(L, -1, frameRate);
    };
    if (!runScript(apply))
        return false;
    // A call can end with the success code and still report an error in its table, so the flag is
    // judged after runScript.
    if (errorFlag) {
        for (const QString& line : errorLines)
            LOGE << line;
        LOGE << "ApplyFormat reported an error; the format is not applied";
        return false;
    }
    if (!haveValues) {
        LOGE << "ApplyFormat returned no scaling and frame rate";
        return false;
    }
    // Kept apart from m_CurrentFormat until updateBoundingPoly has the polygon that belongs to
    // them, so that formatChanged carries a complete format.
    m_PendingFormat.scaling = double(scaling);
    m_PendingFormat.frameRate = double(frameRate);

    // Depth, frequency and frame rate are announced when they differ from what was last shown;
    // refreshFormatInfo sends all three regardless.
    if (m_DepthValue != m_ShownDepth) {
        const QString depth = formatDepthString();
        if (!depth.isNull())
            emit depthChanged(depth);
    }
    if (m_FreqValue != m_ShownFreq)
        emit freqChanged(formatFreqString());
    // This is the rate of the format that updateBoundingPoly completed, not the pending value
    // stored above.
    const double shownRate = m_CurrentFormat.frameRate;
    if (shownRate != double(m_ShownFrameRate))
        emit frameRateChanged(formatFrameRateString());
    m_ShownDepth = m_DepthValue;
    m_ShownFreq = m_FreqValue;
    m_ShownFrameRate = int(shownRate);
    return true;
}

// Brings new values into use: Update if scanning, then the format, a reset of the idle detector,
// then Run. A stopped system gets the format without a change of state.
bool Probe::applyFormatChange()
{
    // The value already lies with the scripts; whoever switched the automatic off applies the
    // format once for several values.
    if (!m_AutoApplyFormat)
        return true;
    // Noted before setState changes m_ScanState. RunIdle counts as running, but the way back is to
    // Run, since applyFormat has put the operator's parameters back.
    const bool running = m_ScanState == Run || m_ScanState == RunIdle;
    if (running && !setState(Update, true)) {
        LOGE << "Failed to set the system into Update state!";
        return false;
    }
    // A failure below puts acquisition back as it was: a format that could
    // not be applied leaves the previous one scanning, not a held sequencer.
    auto resume = [this, running] {
        if (running && !setState(Run, true))
            LOGE << "Failed to restart acquisition!";
    };
    if (!applyFormat()) {
        LOGE << "Failed to apply format";
        resume();
        return false;
    }
    if (!checkProc()) {
        resume();
        return false;
    }
    if (!m_IdleDetector->resetIdleDetection()) {
        LOGE << "resetIdleDetection failed; acquisition goes on as it was";
        resume();
        return false;
    }
    if (running && !setState(Run, true)) {
        LOGE << "Failed to restart acquisition!";
        return false;
    }
    return true;
}

// Completes the pending values with the geometry that the scan converter reports and publishes the
// result. Observers learn of a new format here, not in applyFormat.
void Probe::updateBoundingPoly(const QPolygonF& poly)
{
    const int n = poly.size();
    const bool curved = m_CurvedArray == 1;
    // A curved probe's polygon is read up to point 8, a linear one's up to point 1; a shorter one
    // leaves the current format in place.
    if (n < (curved ? 9 : 2)) {
        LOGE << "Bounding polygon of " << n << " points is too short for a " << (curved ? "curved" : "linear")
             << " probe; format not updated";
        return;
    }
    ProbeFormat format;
    format.scaling = m_PendingFormat.scaling;
    format.frameRate = m_PendingFormat.frameRate;
    format.boundingRect = poly.boundingRect();
    format.boundingPoly = poly;
    format.edgeStart = poly.at(0);
    const QPointF& p0 = poly.at(0);
    const QPointF& last = poly.at(n - 2 >= 0 ? n - 2 : 0);
    // The image counts as flipped when the point before the last lies at a smaller y than the
    // first.
    format.flippedY = last.y() < p0.y();
    if (curved) {
        const QPointF& p1 = poly.at(1);
        const QPointF& p2 = poly.at(2);
        const QPointF& p3 = poly.at(3);
        format.edgeEnd = poly.at(4);
        const double a = std::abs(p1.x() - p3.x());
        const double s = std::abs(p0.y() - p2.y());
        // For an arc of chord a and height s, phi is half its angle and a / (2 sin phi) its
        // radius. With a = 2 and s = 1, atan(1) is pi/4, so phi is pi/2, the sector angle pi and
        // the radius 1: a half circle.
        const double phi = M_PI - 2 * std::atan(a / (2 * s));
        format.sectorAngle = 2 * phi;
        format.sectorR1 = std::abs((p1.x() - p3.x()) / (2 * std::sin(phi)));
        format.flippedX = p2.x() < p0.x();
        // The centre lies one inner radius from point 2, towards smaller y, or towards larger y
        // when the image is flipped.
        format.sectorOrigin = QPointF(p2.x(), format.flippedY ? p2.y() + format.sectorR1 : p2.y() - format.sectorR1);
        // The outer radius is the distance from that centre to point 8.
        const QPointF toFar = poly.at(8) - format.sectorOrigin;
        format.sectorR2 = std::hypot(toFar.x(), toFar.y());
    } else {
        format.edgeEnd = poly.at(1);
        format.flippedX = poly.at(1).x() < p0.x();
    }
    // The area that was asked for travels along with boundingRect, the one the polygon really
    // covers.
    format.activeArea = m_RequestedActiveArea;
    m_CurrentFormat = format;
    emit activeAreaChanged(m_CurrentFormat.boundingRect, m_ScanDir);
    emit formatChanged(m_CurrentFormat);
}

bool Probe::setActiveArea(const QRect& area)
{
    // QRect's right() and bottom() are the last pixel inside, hence the + 1: left 0 and right 1023
    // make a width of 1024. The area is stored even without a probe.
    m_RequestedActiveArea =
        QRectF(area.left(), area.top(), area.right() - area.left() + 1, area.bottom() - area.top() + 1);
    if (!m_ProbeAttached) {
        LOGE << "Failed to set active area!";
        return false;
    }
    ScriptCall call;
    call.name = "SetActiveArea";
    call.arguments = [&area](lua_State* L) {
        lua_pushinteger(L, area.left());
        lua_pushinteger(L, area.top());
        lua_pushinteger(L, area.right() - area.left() + 1);
        lua_pushinteger(L, area.bottom() - area.top() + 1);
        return 4;
    };
    call.codeFailure = QStringLiteral("Cannot set active area! ");
    // This function reports success as 0 and not through ERROR_CODES.
    call.zeroIsSuccess = true;
    if (!runScript(call))
        return false;
    if (!applyFormatChange()) {
        LOGE << "Failed to apply the active area!";
        return false;
    }
    return true;
}

int Probe::setAngleCompounding(float* angles, int count)
{
    if (!m_ProbeAttached) {
        LOGE << "Failed to set angle compounding!";
        return -1;
    }
    ScriptCall call;
    call.name = "SetAngleCompounding";
    call.arguments = [angles, count](lua_State* L) {
        // Without angles the script function is called with no argument at all, not with an empty
        // table.
        if (count <= 0 || !angles)
            return 0;
        lua_createtable(L, count, 0);
        for (int i = 0; i < count; ++i) {
            lua_pushnumber(L, angles[i]);
            lua_rawseti(L, -2, i + 1);
        }
        return 1;
    };
    call.codeFailure = QStringLiteral("SetAngleCompounding failed: ");
    if (!runScript(call))
        return -1;
    if (!applyFormatChange()) {
        LOGE << "Failed to apply angle compounding!";
        return -1;
    }
    return 0;
}

// A depth that was never set or is no number gives a null string, and callers then send no
// depthChanged. A depth of 12.34 is shown as 12.3cm.
QString Probe::formatDepthString() const
{
    bool ok = false;
    const float depth = m_DepthValue.toFloat(&ok);
    if (!ok) {
        LOGE << "depth '" << m_DepthValue.toString() << "' cannot be converted into a float";
        return QString();
    }
    return QStringLiteral("%1cm").arg(double(depth), 0, 'f', 1);
}

QString Probe::formatFreqString() const
{
    return m_FreqValue.toString();
}

QString Probe::formatFrameRateString() const
{
    // In idle mode the rate is the reduced one, so the word is shown in place of the number.
    if (m_ScanState == RunIdle)
        return QStringLiteral("IDLE");
    return QStringLiteral("%1Hz").arg(m_CurrentFormat.frameRate, 0, 'g', 6);
}

void Probe::refreshFormatInfo()
{
    if (!m_ProbeAttached)
        return;
    const QString depth = formatDepthString();
    if (!depth.isNull())
        emit depthChanged(depth);
    emit freqChanged(formatFreqString());
    emit frameRateChanged(formatFrameRateString());
}

// ---- B-mode ----

int Probe::setFormatBM(const int& id, const int& value)
{
    if (!m_ProbeAttached) {
        LOGE << "Failed to set BM format!";
        return -1;
    }
    // Hands the value to the scripts and no more: the caller has to apply the format, as
    // setLuaFormatBM does.
    return runScript(bmCall("SetFormatBM", id, [value](lua_State* L) { lua_pushinteger(L, value); })) ? 0 : -1;
}

int Probe::setParamBM(const int& id, const int& value)
{
    if (!m_ProbeAttached) {
        LOGE << "Failed to set BM parameter!";
        return -1;
    }
    return runScript(bmCall("SetParamBM", id, [value](lua_State* L) { lua_pushinteger(L, value); })) ? 0 : -1;
}

bool Probe::setLuaFormatBM(const QString& name, const int& value)
{
    // The scripts number their settings themselves, so the id is looked up by name at each call.
    const int id = int(globalNumber("FORMAT_BM", name));
    if (setFormatBM(id, value) != 0) {
        LOGE << "Failed to set FormatBM." << name;
        return false;
    }
    if (!applyFormatChange()) {
        LOGE << "Failed to apply FormatBM." << name;
        return false;
    }
    return true;
}

bool Probe::setLuaFormatBM(const QString& name, const QVariant& value)
{
    if (!m_ProbeAttached) {
        LOGE << "Failed to set BM format!";
        return false;
    }
    const int id = int(globalNumber("FORMAT_BM", name));
    const QByteArray text = value.toString().toUtf8();
    // The argument function refers to text, which has to outlive the call; both are locals here
    // and runScript finishes before they go.
    ScriptCall call =
        bmCall("SetFormatBM", id, [&text](lua_State* L) { lua_pushlstring(L, text.constData(), size_t(text.size())); });
    call.codeFailure = QStringLiteral("SetFormatBM(%1,%2) failed: ").arg(name, QString::fromUtf8(text));
    if (!runScript(call))
        return false;
    if (!applyFormatChange()) {
        LOGE << "Failed to apply FormatBM." << name;
        return false;
    }
    return true;
}

bool Probe::setLuaParamBM(const QString& name, const int& value)
{
    // A parameter, unlike a format value, is not followed by applyFormatChange, so setting one
    // does not pause a running scan.
    const int id = int(globalNumber("PARAMS_BM", name));
    if (setParamBM(id, value) != 0) {
        LOGE << "Failed to set ParamBM." << name;
        return false;
    }
    return true;
}

bool Probe::setDepth(const float& depthCm)
{
    // Stored before the script call, because applyFormat, reached through setLuaFormatBM, compares
    // this value with the shown one and announces it. The scripts take tenths of a centimetre:
    // 12.5 becomes 125.
    m_DepthValue = QVariant(depthCm);
    const float tenths = depthCm * 10.0f;
    return setLuaFormatBM(QStringLiteral("DEPTH"), int(tenths));
}

bool Probe::setScanDir(const Probe::ScanDir& dir)
{
    // Stored first, since updateBoundingPoly sends it along with activeAreaChanged for the new
    // format.
    m_ScanDir = dir;
    return setLuaFormatBM(QStringLiteral("SCAN_DIR"), int(dir));
}

bool Probe::setExtFov(const int& value)
{
    return setLuaFormatBM(QStringLiteral("EXT_FOV"), value);
}

bool Probe::setTHI(const int& value)
{
    // Remembered as the operator's choice for the return from idle mode. changeIdleState switches
    // this recording off while it sends the idle values through the same setter.
    m_NormalParams->setThi(value);
    return setLuaFormatBM(QStringLiteral("THI"), value);
}

bool Probe::setAlignment(const Probe::Alignment& alignment)
{
    // A number outside the three named alignments is refused before it can reach the scripts.
    if (alignment != Center && alignment != Left && alignment != Right)
        return false;
    return setLuaFormatBM(QStringLiteral("SHIFT_1ST"), int(alignment));
}

bool Probe::setBeamSynth(const int& value)
{
    return setLuaFormatBM(QStringLiteral("BEAM_SYNTH"), value);
}

bool Probe::setMinFrate(const int& value)
{
    return setLuaFormatBM(QStringLiteral("MIN_FRATE"), value);
}

bool Probe::setMaxFrate(const int& value)
{
    m_NormalParams->setMaxFrate(value);
    return setLuaFormatBM(QStringLiteral("MAX_FRATE"), value);
}

bool Probe::setFreqProfile(const Probe::FreqProfile& profile)
{
    // The enumerator's name is both what the scripts receive and what freqChanged shows. It is
    // stored first for the same reason as the depth.
    const QString key = keyName(profile);
    m_FreqValue = key;
    return setLuaFormatBM(QStringLiteral("FREQ"), QVariant(key));
}

bool Probe::setLineDensity(const Probe::LineDensity& density)
{
    m_NormalParams->setLineDens(density);
    // The scripts call the high density "Med".
    const bool known = density == Low || density == High;
    if (!known || !setLuaFormatBM(QStringLiteral("LINE_DENS"), QVariant(density == Low ? "Low" : "Med"))) {
        LOGE << "Failed to set line density to " << keyName(density);
        return false;
    }
    return true;
}

bool Probe::setGainParameter(const char* parameter, const char* name, int gainDb,
                             void (Probe::*changed)(const QString&), const char* prefix)
{
    if (!setLuaParamBM(QLatin1String(parameter), gainDb)) {
        LOGE << "Failed to set " << name << " to " << gainDb << "dB!";
        return false;
    }
    // Without a signal given, nothing is announced here; setGain uses that to inform the idle
    // detector before it sends its own. A near gain of 12 is sent as "N 12dB".
    if (changed)
        emit(this->*changed)(QStringLiteral("%1 %2dB").arg(QLatin1String(prefix)).arg(gainDb));
    return true;
}

bool Probe::setGain(const int& gainDb)
{
    if (!setGainParameter("GAIN", "gain", gainDb))
        return false;
    // The gain is already in use by now, so a detector that cannot take it is logged and does not
    // make the call fail.
    if (checkProc() && !m_IdleDetector->setIdleDetGainDb(gainDb))
        LOGE << "Failed to push gain " << gainDb << "dB to R5_1 idle-detect";
    emit gainChanged(QStringLiteral("G %1dB").arg(gainDb));
    return true;
}

bool Probe::setNearGain(const int& gainDb)
{
    return setGainParameter("NEAR_GAIN", "near gain", gainDb, &Probe::nearGainChanged, "N");
}

bool Probe::setFarGain(const int& gainDb)
{
    return setGainParameter("FAR_GAIN", "far gain", gainDb, &Probe::farGainChanged, "F");
}

bool Probe::setMaxGain(const int& value)
{
    return setLuaParamBM(QStringLiteral("MAX_GAIN"), value);
}

bool Probe::setTxFocus(const int& value)
{
    // The two receivers use different scales: a value of 250 goes to the scripts as 2500 and to
    // the focus arrow as 2.5.
    if (!setLuaParamBM(QStringLiteral("TX_FOCUS"), value * 10))
        return false;
    if (m_FocusIndicator)
        emit txFocusChanged(value / 100.0);
    return true;
}

FocusArrowItem* Probe::getFocusIndicator()
{
    // The arrow hides itself until it has a focus and a line to stand on,
    // so without a probe it stays hidden.
    if (!m_FocusIndicator && m_FocusIndicatorMaker)
        m_FocusIndicator = m_FocusIndicatorMaker(this);
    return m_FocusIndicator;
}

bool Probe::setTgc(const int& index, const int& value)
{
    // The scripts count from 1: index 0 is TGC_1.
    return setLuaParamBM(QStringLiteral("TGC_%1").arg(index + 1), value);
}

bool Probe::setEnhance(const int& value)
{
    return setLuaParamBM(QStringLiteral("ENHANCE"), value);
}

bool Probe::setSoundVel(const int& value)
{
    return setLuaParamBM(QStringLiteral("SOUND_VEL"), value);
}

bool Probe::setProcPersistence(const int& value)
{
    return setLuaParamBM(QStringLiteral("FPGA_PERSISTENCE"), value);
}

// ---- Scan state and idle mode ----

int Probe::fromScanState(int acqState)
{
    // A finished single shot counts as Run, and a state not listed as DeepPowerDown. RunIdle does
    // not come out of here, since the sequencer itself knows no idle mode.
    switch (acqState) {
    case Scan::FREEZE:
        return Freeze;
    case Scan::UPDATE:
        return Update;
    case Scan::RUN:
    case Scan::SINGLE_DONE:
        return Run;
    default:
        return DeepPowerDown;
    }
}

int Probe::toScanState(ScanState state)
{
    switch (state) {
    case Freeze:
        return Scan::FREEZE;
    case Update:
        return Scan::UPDATE;
    case Run:
        return Scan::RUN;
    default:
        return Scan::OFF;
    }
}

void Probe::setDetectorForScanning()
{
    // Active while scanning if idle detection is switched on, otherwise dormant. setState and
    // syncR5IdleCaptureMode both decide through this.
    if (m_IdleDetector)
        m_IdleDetector->setIdleDetState(m_IdleDetectionEnabled ? IdleDetector::Active : IdleDetector::Dormant);
}

// The central change of state: it moves sequencer and front end, records the new state and then
// tells observers. On a failed Update or Run the recorded state stays the earlier one; a stop is
// recorded even if the sequencer did not follow.
bool Probe::setState(ScanState state, bool emitSignal)
{
    if (!m_ProbeAttached) {
        LOGE << "Cannot change acquisition state, not ready!";
        return false;
    }
    // Being there already is a success without any hardware access or signal.
    if (state == m_ScanState) {
        LOGW << QStringLiteral("System is already in %1!").arg(keyName(state));
        return true;
    }
    // The sequencer refuses a request for the state it already reports (a
    // freeze confirmed after the wait, a run request it has not taken yet):
    // being there is what was asked for.
    auto request = [this](Scan::ACQState target, int waitMs) {
        return m_Scan->setAcqState(target, waitMs) || m_Scan->getAcqState() == target;
    };
    bool reached = true;
    switch (state) {
    case Update:
        if (!request(Scan::UPDATE, 0)) {
            LOGE << "The scan sequencer did not take the state UPDATE!";
            return false;
        }
        m_ScanState = Update;
        break;
    case Run:
        // Comes before the front end is switched on, so that the first pulses already use the
        // operator's format.
        if (m_IdleParamsApplied)
            leaveIdleParamsForRun();
        // Switches on and checks what scanning needs before the sequencer is asked to run, and
        // leaves the reason in m_AcquisitionFailure if a part does not come up.
        if (!enableAcquisition()) {
            emit acquisitionFailed(m_AcquisitionFailure);
            return false;
        }
        m_Afe->resetDTGC();
        if (!request(Scan::RUN, 0)) {
            LOGE << "The scan sequencer did not take the state RUN!";
            emit acquisitionFailed(QStringLiteral("Scanning could not start: the scan sequencer did not run"));
            return false;
        }
        m_ScanState = Run;
        setDetectorForScanning();
        break;
    case DeepPowerDown:
    case Freeze: {
        const Scan::ACQState target = state == Freeze ? Scan::FREEZE : Scan::OFF;
        // Stopping is given time to take effect, unlike Update and Run, which are requested with
        // no wait.
        reached = request(target, 500);
        // The front end goes off in any case: a sequencer that did not stop
        // must not go on driving the transducer at full power. The state
        // recorded is the front end's, so that a sequencer confirming
        // later is not asked again and the next Run switches it on again.
        enterDeepPowerDown();
        if (m_IdleDetector)
            m_IdleDetector->setIdleDetState(IdleDetector::Dormant);
        m_ScanState = state;
        if (!reached)
            LOGE << "The scan sequencer did not reach the state " << keyName(target) << "!";
        break;
    }
    // RunIdle also ends here: it is no request to the sequencer, and changeIdleState records it
    // itself after a Run.
    default:
        LOGE << "Invalid state: '" << keyName(state) << "'!";
        return false;
    }
    // After a stop that the sequencer did not confirm, observers still hear of the new state while
    // the caller gets false.
    if (emitSignal)
        emit scanStateChanged(m_ScanState);
    return reached;
}

void Probe::leaveIdleParamsForRun()
{
    // A stop during idle mode (deep power-down, Freeze, Review) keeps the
    // idle format: 1 Hz, low line density, THI off. The R5 is dormant while
    // stopped and, running again, sees anatomy at once, which in Run asks
    // for nothing: the operator's parameters must be back before Run.
    // applyFormat puts normalParams back while the idle ones are applied.
    LOGI << "Exit Idle mode on the return to scanning";
    // A failure is logged and scanning starts all the same. The flag is cleared in either case, so
    // the next Run does not come through here again.
    if (!applyFormat())
        LOGE << "Failed to apply the normal parameters!";
    m_IdleParamsApplied = false;
    emit idleStatusChanged(false);
}

// Brings up high voltage, receive clock, pulsers and analogue front end in that order, skipping
// what is already up. The first failure stores the text that setState sends with
// acquisitionFailed.
bool Probe::enableAcquisition()
{
    Host::HvState hv = m_Host->getHighVoltageState();
    if (hv != Host::HvState::On) {
        switch (hv) {
        case Host::HvState::Off:
            LOGW << "High Voltage supply is off, enable it";
            break;
        case Host::HvState::SysCtrlOff:
        case Host::HvState::SysCtrlOn:
            LOGW << "High Volage supply is controlled by system state, force it on!";
            break;
        default:
            // Two bits of the control word, all four named.
            QM_UNREACHABLE("a high-voltage state outside its enumeration");
            LOGE << "Invalid High Voltage state " << keyName(hv) << " force it to on!";
        }
        // The state is read back after the request, since asking for the voltage does not prove
        // that it is there.
        m_Host->setHighVoltageState(Host::HvState::On);
        hv = m_Host->getHighVoltageState();
        if (hv != Host::HvState::On) {
            if (m_Host->isProbeConnected())
                LOGE << "Failed to enable High Voltage supply! Current state is " << keyName(hv);
            else
                LOGE << "Failed to enable High Voltage supply! No probe connected!";
            // Pulsing without high voltage gives no image: not a success.
            m_AcquisitionFailure = QStringLiteral("Scanning could not start: the high voltage supply is off");
            return false;
        }
    }
    const BeFo::PllStatus pll = m_BeFo->getRxClockStatus();
    // Any other clock status is taken as running and left alone.
    if (pll == BeFo::PllStatus::PowerDown || pll == BeFo::PllStatus::NotLocked) {
        LOGI << "Enable RX Clock PLL";
        if (!m_BeFo->enableRxClock(1000)) {
            LOGE << "RX Clock PLL failed to lock!";
            m_AcquisitionFailure = QStringLiteral("Scanning could not start: the receive clock did not lock");
            return false;
        }
    }
    if (m_Pulser->getState() != TX7516::Tx7516State::Enabled) {
        m_Pulser->setEnabled(true);
        // The enable resets a latched error; a pulser still in thermal
        // shutdown or with a CRC error sends no pulses: a black image.
        const TX7516::Tx7516State pulser = m_Pulser->getState();
        if (pulser != TX7516::Tx7516State::Enabled) {
            LOGE << "Failed to enable the TX7516 pulsers! Current state is " << keyName(pulser);
            m_AcquisitionFailure = pulser == TX7516::Tx7516State::ErrorTSHUT
                ? QStringLiteral("Scanning could not start: the pulsers are in thermal shutdown")
                : pulser == TX7516::Tx7516State::ErrorCRC
                ? QStringLiteral("Scanning could not start: the pulsers report a CRC error")
                : QStringLiteral("Scanning could not start: the pulsers did not come on");
            return false;
        }
    }
    // Alignment is done once: a front end that is still aligned needs no new search for the delay.
    if (m_Afe->isAligned())
        return true;
    if (m_Afe->enable()) {
        LOGI << "AFE LVDS aligned with a delay of " << m_Afe->getLvdsDelayTabCount() << " tabs!";
        return true;
    }
    LOGE << "AFE LVDS lines alignment has failed!";
    m_AcquisitionFailure = QStringLiteral("Scanning could not start: the front end did not align");
    return false;
}

// Switches off in the opposite order to enableAcquisition and leaves the high voltage as it is.
// The next Run finds each part off and switches it on again.
void Probe::enterDeepPowerDown()
{
    m_Afe->disable();
    m_Pulser->disable();
    m_BeFo->disableRxClock();
}

bool Probe::freeze(const bool& on)
{
    if (!m_ProbeAttached)
        return false;
    if (on) {
        if (!setState(Freeze, true)) {
            LOGE << "Failed to set state to FREEZE";
            return false;
        }
        return true;
    }
    // Releasing a freeze that is not there does nothing. From deep power-down, however, it starts
    // scanning as it does from Freeze.
    if (m_ScanState == Update || m_ScanState == Run || m_ScanState == RunIdle)
        return true;
    if (!setState(Run, true)) {
        LOGE << "Failed to set state to RUN";
        return false;
    }
    return true;
}

// Sends one set of frame rate, THI and line density to the scripts, for entering as well as for
// leaving idle mode. The caller applies the format afterwards.
bool Probe::setIdleParams(const ProbeIdleParams& params)
{
    // While this lives, the setters below do not apply a format one by one. applyFormat itself
    // calls this function and would otherwise be entered again from within.
    const AutoApplyPause pause(this);
    // The values are copied first: params may be normalParams itself.
    const int maxFrate = params.getMaxFrate();
    const int thi = params.getThi();
    const LineDensity lineDens = params.getLineDens();
    if (!setMaxFrate(maxFrate)) {
        LOGE << "Failed to set max frame rate!";
        return false;
    }
    if (!setTHI(thi)) {
        LOGE << "Failed to set THI!";
        return false;
    }
    if (!setLineDensity(lineDens)) {
        LOGE << "Failed to set line density!";
        return false;
    }
    return true;
}

bool Probe::setIdleFrameRate(const int& rate)
{
    // Used at the next entry into idle mode; one that is already running keeps its rate.
    m_IdleParams->setMaxFrate(rate);
    return true;
}

// Follows the detector's reports. Run and RunIdle change into each other, a stopped system just
// gets the operator's values back, a repeated report is ignored, and entering idle while stopped
// or in Update is refused.
void Probe::changeIdleState(const bool& idle)
{
    const ScanState s = m_ScanState;
    ScanState target = s;
    if (s == Run && idle) {
        LOGI << "Enter Idle mode";
        // The setters record what passes through them as the operator's choice, so recording is
        // off while the idle values go by. It is switched on again before the result is examined,
        // so a failure cannot leave it off.
        m_NormalParams->setUpdatesEnabled(false);
        const bool ok = setIdleParams(*m_IdleParams);
        m_NormalParams->setUpdatesEnabled(true);
        if (!ok) {
            LOGE << "Failed to set idle parameters!";
            return;
        }
        target = RunIdle;
    } else if (s == RunIdle && !idle) {
        LOGI << "Exit Idle mode";
        if (!m_NormalParams->isValid()) {
            LOGW << "Normal config not fully populated; skipping restore";
            return;
        }
        if (!setIdleParams(*m_NormalParams)) {
            LOGE << "Failed to restore normal parameters!";
            return;
        }
        target = Run;
    } else if ((s == Run && !idle) || (s == RunIdle && idle)) {
        return;
    } else if ((s == DeepPowerDown || s == Freeze) && !idle) {
        // Scanning is stopped here, so the format is applied without a detour through Update and
        // the state stays as it is.
        if (!m_NormalParams->isValid()) {
            LOGW << "Normal config not fully populated; skipping restore";
            return;
        }
        if (!setIdleParams(*m_NormalParams)) {
            LOGE << "Failed to restore normal parameters!";
            return;
        }
        if (!applyFormat()) {
            LOGE << "Failed to apply the normal parameters!";
            return;
        }
        if (!checkProc())
            return;
        if (!m_IdleDetector->resetIdleDetection()) {
            LOGE << "resetIdleDetection failed during DPD/Freeze idle exit";
            return;
        }
        m_IdleParamsApplied = false;
        return;
    } else {
        LOGE << "Cannot " << (idle ? "enter" : "exit") << " Idle state during " << keyName(s);
        return;
    }
    if (target == s)
        return;
    // Has to be clear before applyFormat, which would otherwise put the normal values back over
    // the idle ones just set, and before setState(Run), which would leave idle mode again.
    m_IdleParamsApplied = false;
    // The short Update is an inner step: observers would show it as a state of its own.
    const bool wasBlocked = blockSignals(true);
    const bool updated = setState(Update, true);
    blockSignals(wasBlocked);
    if (!updated) {
        LOGE << "Failed to set system into update state!";
        return;
    }
    if (!applyFormat()) {
        LOGE << "Failed to apply format";
        resumeAfterAFailedIdleSwitch(s);
        return;
    }
    // Leaving idle, observers are told of Run. Entering, they are not, because RunIdle follows at
    // once and is sent below.
    if (!setState(Run, !idle)) {
        LOGE << "Failed to restart acquisition!";
        return;
    }
    if (idle) {
        m_ScanState = RunIdle;
        emit scanStateChanged(RunIdle);
    }
    // Set last, now that the idle format is really in use; from here on the next applyFormat or
    // Run brings the operator's values back.
    m_IdleParamsApplied = idle;
    emit idleStatusChanged(idle);
}

void Probe::resumeAfterAFailedIdleSwitch(ScanState previous)
{
    // As applyFormatChange and restartScan do: the sequencer held in Update
    // gave a still image until the next key. The format that runs is the
    // one before the switch; the state and the parameters say so again, and
    // the observers, who never saw the silent Update, hear nothing.
    const bool entering = previous == Run;
    // Entering: the idle values were written for the format that failed;
    // the operator's come back so that the next format is theirs.
    if (entering && m_NormalParams->isValid() && !setIdleParams(*m_NormalParams))
        LOGE << "Failed to restore normal parameters!";
    if (!setState(Run, false)) {
        LOGE << "Failed to restart acquisition!";
        return;
    }
    if (entering) {
        emit acquisitionFailed(QStringLiteral("Idle mode could not be entered: scanning goes on with the previous "
                                              "settings"));
        return;
    }
    // Leaving: the idle format goes on (1 Hz, low line density); the next
    // format change puts the operator's parameters back.
    m_ScanState = RunIdle;
    // Set after setState(Run), which would take a set flag as the order to leave idle mode.
    m_IdleParamsApplied = true;
    emit acquisitionFailed(QStringLiteral("Idle mode could not be left: scanning goes on at the idle frame rate"));
}

bool Probe::setIdleDetectionEnabled(const int& value)
{
    if (value != 0 && value != 1) {
        LOGE << "Unsupported value: " << value << "!";
        return false;
    }
    if (!checkProc())
        return false;
    const bool ok = value == 1 ? m_IdleDetector->enableIdleDetection() : m_IdleDetector->disableIdleDetection();
    LOGI << (value == 1 ? "Idle detection enabled!" : "Idle detection disabled!");
    if (!ok) {
        LOGW << "Idle detection enable=" << value << " rejected by R5 \u2014 settings tracker will roll back";
        return false;
    }
    // Changed once the detector has accepted, so that setDetectorForScanning does not act on a
    // setting that was refused.
    m_IdleDetectionEnabled = value == 1;
    return true;
}

bool Probe::setIdleDetectionThreshold(const int& threshold)
{
    m_NllThreshold = threshold;
    return pushIdleDetection(
        [this, threshold] { return m_IdleDetector->setIdleDetNllThreshold(float(threshold)); },
        QStringLiteral("Idle detection NLL threshold=%1 rejected by R5 (NaN/Inf/<=0 or transport)").arg(threshold));
}

// The shared path of the detector settings. The check comes first because push uses m_IdleDetector
// without testing it.
bool Probe::pushIdleDetection(const std::function<bool()>& push, const QString& rejected)
{
    if (!checkProc())
        return false;
    if (!push()) {
        LOGW << rejected << " \u2014 settings tracker will roll back";
        return false;
    }
    return true;
}

bool Probe::setIdleDetectionFramesIdle(const int& frames)
{
    return pushIdleDetection([this, frames] { return m_IdleDetector->setIdleDetectionFramesIdle(frames); },
                             QStringLiteral("Idle detection frames-idle=%1 rejected by R5").arg(frames));
}

bool Probe::setIdleDetectionFramesAnatomy(const int& frames)
{
    return pushIdleDetection([this, frames] { return m_IdleDetector->setIdleDetectionFramesAnatomy(frames); },
                             QStringLiteral("Idle detection frames-anatomy=%1 rejected by R5").arg(frames));
}

void Probe::syncR5IdleCaptureMode()
{
    if (!checkProc())
        return;
    // Brings the detector in line with the present state without changing that state. In Update
    // nothing is sent; the Run that follows sets the detector.
    if (m_ScanState == DeepPowerDown || m_ScanState == Freeze)
        m_IdleDetector->setIdleDetState(IdleDetector::Dormant);
    else if (m_ScanState == Run || m_ScanState == RunIdle)
        setDetectorForScanning();
}

bool Probe::resetIdleDetection()
{
    if (!checkProc())
        return false;
    return m_IdleDetector->resetIdleDetection();
}

void Probe::setAcquisitionEnabled()
{
    if (m_ProbeAttached)
        setState(Run, true);
    else
        LOGE << "Failed to enable ultrasound acquisition!";
}

void Probe::setDeepPowerDownEnabled()
{
    // Without a probe there is nothing to power down, and the request is passed over without a log
    // line.
    if (m_ProbeAttached)
        setState(DeepPowerDown, true);
}

// Applies the format after a change of exam type or user. Unlike applyFormatChange it does not
// look at m_AutoApplyFormat and ends in Run from any state it started in, so it also starts a
// stopped scan.
bool Probe::restartScan(Restart reason)
{
    // The log lines name the occasion the way the operators' logs always have.
    const bool examType = reason == Restart::ExamTypeChange;
    const char* const occasion = examType ? "exam-type change" : "user-switch";
    const QString notApplied = examType ? QStringLiteral("The exam type could not be applied")
                                        : QStringLiteral("The user's scan settings could not be applied");
    if (!setState(Update, true)) {
        LOGE << "Failed to set probe into Update state on " << occasion;
        emit acquisitionFailed(notApplied);
        return false;
    }
    // A failure below puts acquisition back as applyFormatChange does, not a
    // sequencer held in Update, and says what then scans.
    auto resume = [&](const QString& told) {
        // The text says that scanning goes on, so it is sent after Run has succeeded. If Run
        // fails, setState has already told the operator why.
        if (setState(Run, true))
            emit acquisitionFailed(told);
        else
            LOGE << "Failed to restart acquisition on " << occasion;
        return false;
    };
    if (!applyFormat()) {
        LOGE << "Failed to apply format on " << occasion;
        return resume(notApplied + QStringLiteral(": scanning goes on with the previous settings"));
    }
    // The new format is in place by now: it is what scans.
    if (!resetIdleDetection()) {
        LOGE << "resetIdleDetection failed on " << occasion << "; restarting acquisition";
        return resume(examType ? QStringLiteral("The exam type is in use, but idle detection could not be reset")
                               : QStringLiteral("The user's scan settings are in use, but idle detection could not "
                                                "be reset"));
    }
    // No message of its own is sent on failure, because setState reports a failed start with its
    // reason.
    if (!setState(Run, true)) {
        LOGE << "Failed to restart acquisition on " << occasion;
        return false;
    }
    return true;
}
