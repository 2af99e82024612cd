/*
 * Turns one command message into one reply. registerCommands() fills a table from command name to
 * help text and handler; interpret() splits a message, finds its entry and calls the handler with
 * the fields left over. Handlers share one contract: check the argument count first, fill reply in
 * success and failure alike, and return the bool that interpret() turns into "OK: " or "ERROR: ".
 * Settings are reached through the borrowed m_Settings, everything about the device through
 * host(), and either may be null. Key presses and system state changes are only queued as events,
 * and a restart is only noted in a flag for the connection to read.
 */
#include "connectivity/IpcCommands.h"

#include "connectivity/IpcCommandHost.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "core/SystemEvents.h"
#include "settings/Settings.h"
#include "settings/SettingsObject.h"
#include "settings/StringSettingsObject.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QStateMachine>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// Puts each key of the enum into the pattern, one per line. With "%1" the lines are the bare key
// names, which registerCommands() splits at the line breaks again to get one help line per state.
QString enumKeys(const QMetaEnum& meta, const QString& pattern)
{
    QStringList lines;
    for (int i = 0; i < meta.keyCount(); ++i)
        lines << pattern.arg(QString::fromLatin1(meta.key(i)));
    return lines.join(QLatin1Char('\n'));
}

// False, with the reply, when a command without arguments was given some.
bool takesNoArguments(const QStringList& arguments, QString& reply)
{
    // The handler returns false right after this, so the reply set here is the one the peer gets;
    // without arguments reply is left untouched.
    if (arguments.isEmpty())
        return true;
    reply = QStringLiteral("Invalid number of arguments %1, required 0!").arg(arguments.size());
    return false;
}

} // namespace

// m_Host has to be set before registerCommands() runs, because the help of setScanState is built
// from the host's enum. If the lookup finds no host at this moment, that help lists no states for
// the life of this object, while the handlers ask for the host again at each call.
IpcCommands::IpcCommands(Settings* settings, HostLookup host)
    : m_Settings(settings)
    , m_Host(std::move(host))
{
    registerCommands();
}

// The map sorts by name, so order records the sequence of registration for help() to restore.
// Registering a name a second time replaces the earlier entry.
void IpcCommands::addCommand(const QString& name, const QStringList& argNames, const QStringList& helpLines,
                             Handler handler, bool stripCaller)
{
    CmdDef def;
    def.order = m_NextOrder++;
    def.name = name;
    def.helpLines = helpLines;
    def.argNames = argNames;
    def.stripCaller = stripCaller;
    def.handler = handler;
    m_Commands.insert(name, def);
}

void IpcCommands::addCommand(const QString& name, const QStringList& argNames, const QString& helpLine, Handler handler,
                             bool stripCaller)
{
    addCommand(name, argNames, QStringList{helpLine}, handler, stripCaller);
}

// The argument names and help lines serve help() alone: brackets as in "[option]" mark an argument
// as optional to the reader, but nothing here enforces it. Each handler checks its own count, so a
// change to a command's arguments has to be made in both places.
void IpcCommands::registerCommands()
{
    // The one command registered with stripCaller false: its handler prints the caller as the
    // program name in the "Usage:" line.
    addCommand(QStringLiteral("help"), {}, QStringLiteral("get this help"), &IpcCommands::help, false);
    addCommand(QStringLiteral("set"), {QStringLiteral("name"), QStringLiteral("value")},
               QStringLiteral("set the setting 'name' to 'value'"), &IpcCommands::setSetting, true);
    addCommand(QStringLiteral("get"), {QStringLiteral("name")}, QStringLiteral("gets the value of the setting 'name'"),
               &IpcCommands::getSetting, true);
    addCommand(QStringLiteral("list"), {QStringLiteral("[option]")},
               QStringList{QStringLiteral("Display the settings:"), QStringLiteral("Options:"),
                           QStringLiteral("--names-only Display the name of all available settings"),
                           QStringLiteral("             If no option is given, all available options are displayed "),
                           QStringLiteral("<name>       Display the attributes of the setting <name> in json "
                                          "formatin json format")},
               &IpcCommands::listSettings, true);
    addCommand(QStringLiteral("keyPress"), {QStringLiteral("key")}, QStringLiteral("posts a key press event"),
               &IpcCommands::postKeyEvent, true);
    addCommand(QStringLiteral("restart"), {}, QStringLiteral("restarts quellmar"), &IpcCommands::restartQuellmar, true);
    const QMetaEnum states = QMetaEnum::fromType<Quellmar::SystemStateId>();
    // Joined with the heading and split again, so the heading and every state name become help
    // lines of their own.
    addCommand(QStringLiteral("changeSysState"), {QStringLiteral("target"), QStringLiteral("return")},
               (QStringLiteral("State names:\n") + enumKeys(states, QStringLiteral("%1"))).split(QLatin1Char('\n')),
               &IpcCommands::changeSysState, true);
    QStringList scanHelp{QStringLiteral("Changes the scan state"), QStringLiteral("State names:")};
    if (IpcCommandHost* commands = host()) {
        const QMetaEnum scan = commands->scanStateEnum();
        for (int i = 0; i < scan.keyCount(); ++i)
            scanHelp << QStringLiteral("  %1").arg(QString::fromLatin1(scan.key(i)));
    }
    scanHelp << QStringLiteral("Options:") << QStringLiteral("  --block  does not emit any signal");
    addCommand(QStringLiteral("setScanState"), {QStringLiteral("state"), QStringLiteral("[option]")}, scanHelp,
               &IpcCommands::setScanState, true);
    addCommand(QStringLiteral("getScanState"), {}, QStringLiteral("Gets the current scan state"),
               &IpcCommands::getScanState, true);
    addCommand(QStringLiteral("getModel"), {}, QStringLiteral("gets the device model (Pro or Lite)"),
               &IpcCommands::getModel, true);
    addCommand(QStringLiteral("generateScreenshots"), {},
               QStringLiteral("drives the app through its screens and captures the help screenshots"),
               &IpcCommands::generateScreenshots, true);
    addCommand(QStringLiteral("getScreenshotStatus"), {},
               QStringLiteral("reports the screenshot run status (Idle, Running x/y, Done OK, Done n errors)"),
               &IpcCommands::getScreenshotStatus, true);
}

// Example: "ui;get;Volume" splits into ui, get, Volume; taking out the command leaves ui, Volume,
// and stripping the caller leaves Volume as the handler's only argument. Empty fields are dropped
// before counting, so "ui;;get;Volume" reads the same. Since the split is at every semicolon, no
// argument can contain one.
QString IpcCommands::interpret(const QString& message)
{
    QStringList fields = message.split(QChar(';'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    QString reply;
    // A command needs at least a caller and a name. The help follows the error text, and fields
    // holds at most the caller here, which is what help() expects as its first argument.
    if (fields.size() < 2) {
        help(fields, reply);
        return QStringLiteral("ERROR: empty message received\n\n%1").arg(reply);
    }
    const QString command = fields.takeAt(1);
    // The lookup is exact and case-sensitive: "Get" does not find "get" and is answered with the
    // error and the help.
    auto it = m_Commands.constFind(command);
    if (it == m_Commands.constEnd()) {
        help(fields, reply);
        return QStringLiteral("ERROR: Invalid command '%1'\n\n%2").arg(command, reply);
    }
    // takeAt(1) has already removed the command, so the caller is still the first field and the
    // real arguments follow it.
    if (it->stripCaller)
        fields.removeFirst();
    const bool ok = (this->*(it->handler))(fields, reply);
    return (ok ? QStringLiteral("OK: %1") : QStringLiteral("ERROR: %1")).arg(reply);
}

// Also called directly by interpret() to append the help to its own errors, which is why it takes
// the fields with the caller still in front and copes with an empty list by leaving out the usage
// line.
bool IpcCommands::help(const QStringList& arguments, QString& reply)
{
    QStringList lines;
    if (!arguments.isEmpty())
        lines << QStringLiteral("Usage: %1 <commands> [arg1,[arg2],...]").arg(arguments.first());
    lines << QStringLiteral("Controls Quellmar through the settings.") << QString() << QStringLiteral("Commands:");
    // values() comes back in alphabetical order; sorting by order brings the commands back into
    // the sequence of registerCommands().
    QList<CmdDef> entries = m_Commands.values();
    std::sort(entries.begin(), entries.end(), [](const CmdDef& a, const CmdDef& b) { return a.order < b.order; });
    QStringList heads;
    int width = 0;
    for (const CmdDef& def : qAsConst(entries)) {
        // Names are joined inside one pair of angle brackets: name and value give "set <name>,
        // <value>". An optional one first comes out as "<[option]>", and the two replacements
        // below reduce it to "[option]".
        QString head = def.argNames.isEmpty()
            ? def.name
            : QStringLiteral("%1 <%2>").arg(def.name, def.argNames.join(QStringLiteral(">, <")));
        head.replace(QStringLiteral("<["), QStringLiteral("["));
        head.replace(QStringLiteral("]>"), QStringLiteral("]"));
        // The widest head sets the column where all help texts start, so every head has to be
        // built before the first line is written.
        width = qMax(width, head.size());
        heads << head;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const CmdDef& def = entries.at(i);
        if (def.helpLines.isEmpty()) {
            lines << QStringLiteral("  %1").arg(heads.at(i));
            continue;
        }
        // The first help line stands beside the padded head; the further ones get blanks of the
        // same width in front, so they line up under it.
        lines << QStringLiteral("  %1  %2")
                     .arg(heads.at(i).leftJustified(width, QLatin1Char(' ')), def.helpLines.first());
        for (int h = 1; h < def.helpLines.size(); ++h)
            lines << QStringLiteral("  %1  %2").arg(QString(width, QLatin1Char(' ')), def.helpLines.at(h));
    }
    reply = lines.join(QLatin1Char('\n'));
    return true;
}

// A missing Settings object is answered like an unknown name, so the caller needs no separate case
// for it.
bool IpcCommands::getSetting(const QStringList& arguments, QString& reply)
{
    if (arguments.size() != 1) {
        reply = QStringLiteral("Invalid number of arguments %1 for get command, required 1: get <name>")
                    .arg(arguments.size());
        return false;
    }
    SettingsObject* setting = m_Settings ? m_Settings->getSetting(arguments.first()) : nullptr;
    if (!setting) {
        reply = QStringLiteral("Setting '%1' not found").arg(arguments.first());
        return false;
    }
    reply = setting->toString();
    return true;
}

// The value is read in one of three ways, tried in this order: a string setting takes the text as
// it is, a setting with options takes the name of one of them, and any other takes a decimal
// integer. A value that cannot be read is refused before set() is called, so the setting keeps
// what it had.
bool IpcCommands::setSetting(const QStringList& arguments, QString& reply)
{
    if (arguments.size() != 2) {
        reply = QStringLiteral("Invalid number of arguments %1 for set command, required 2: set <name> <value>")
                    .arg(arguments.size());
        return false;
    }
    const QString& name = arguments.at(0);
    const QString& value = arguments.at(1);
    SettingsObject* setting = m_Settings ? m_Settings->getSetting(name) : nullptr;
    if (!setting) {
        reply = QStringLiteral("Setting '%1' not found").arg(name);
        return false;
    }
    // Has to come before the numeric path, which would turn away ordinary text as "Not an int
    // value".
    if (auto* text = qobject_cast<StringSettingsObject*>(setting)) {
        const SettingsObject::SetResult result = text->set(QVariant(value));
        if (result != SettingsObject::SET_SUCC) {
            reply = QStringLiteral("Failed to set '%1' to '%2': %3").arg(name, value, Quellmar::enumToString(result));
            return false;
        }
        reply = setting->toString();
        return true;
    }
    int number = 0;
    if (setting->hasOptions()) {
        const QStringList options = setting->getOptionsAsStringList();
        // The option's position in the list is the number that gets set: with options Off, Low,
        // High, "High" becomes 2. The text must match exactly, and "2" is refused unless an option
        // is called that; indexOf() gives -1 for no match.
        number = options.indexOf(value);
        if (number < 0) {
            reply = QStringLiteral("Invalid option '%1' supported are: '%2'")
                        .arg(value, options.join(QStringLiteral("; ")));
            return false;
        }
    } else {
        bool ok = false;
        // The whole text must be a base-10 int: "12" and "-3" pass, while "0x10", "1.5" and
        // numbers too large for an int leave ok false.
        number = value.toInt(&ok, 10);
        if (!ok) {
            reply = QStringLiteral("Not an int value '%1'").arg(value);
            return false;
        }
    }
    const SettingsObject::SetResult result = setting->set(number);
    // A wrap counts as success, and its reply names both the requested value and the one the
    // setting now reports. A range error tells the limits instead: 12 for a setting of 0 to 10
    // gives "12 out of range 0..10". Results without a case of their own are answered as an error
    // with the enum key as text.
    switch (result) {
    case SettingsObject::SET_SUCC:
        reply = setting->toString();
        return true;
    case SettingsObject::SET_ERR_MIN:
    case SettingsObject::SET_ERR_MAX:
        reply = QStringLiteral("%1 out of range %2..%3").arg(number).arg(setting->getMin()).arg(setting->getMax());
        return false;
    case SettingsObject::SET_INFO_WRAP_MIN:
    case SettingsObject::SET_INFO_WRAP_MAX:
        reply = QStringLiteral("%1 wrapped to %2").arg(value, setting->toString());
        return true;
    default:
        reply = Quellmar::enumToString(result);
        return false;
    }
}

// Without an argument the reply is one JSON object of all settings, with a name the JSON of that
// setting, and with --names-only plain text with one name per line. If there is no Settings
// object, the first gives "{}", the last an empty text, and a name is "not found".
bool IpcCommands::listSettings(const QStringList& arguments, QString& reply)
{
    if (arguments.size() > 1) {
        reply = QStringLiteral("Invalid number of arguments %1 for list command, required 0 or 1: list [name]")
                    .arg(arguments.size());
        return false;
    }
    if (arguments.isEmpty()) {
        reply = listAllSettings();
        return true;
    }
    if (arguments.first() == QLatin1String("--names-only")) {
        QStringList names;
        if (m_Settings) {
            for (SettingsObject* setting : m_Settings->getAllSettings())
                names << setting->getName();
        }
        reply = names.join(QLatin1Char('\n'));
        return true;
    }
    return listSetting(arguments.first(), reply);
}

// The current and default values are texts, the default with its unit added here: "5" and "mm"
// become "5 mm". A setting has either "options" or the three keys min, max and step, so a client
// can tell from the keys which kind of value set accepts.
QJsonObject IpcCommands::getSettingAsJson(SettingsObject* setting)
{
    QJsonObject object;
    object.insert(QStringLiteral("current"), setting->toString());
    QString def = setting->getDefaultAsString();
    const QString unit = setting->getUnit();
    if (!unit.isNull())
        def += QLatin1Char(' ') + unit;
    object.insert(QStringLiteral("default"), def);
    if (setting->hasOptions()) {
        object.insert(QStringLiteral("options"), QJsonArray::fromStringList(setting->getOptionsAsStringList()));
    } else {
        object.insert(QStringLiteral("min"), setting->getMin());
        object.insert(QStringLiteral("max"), setting->getMax());
        object.insert(QStringLiteral("step"), setting->getStep());
    }
    return object;
}

bool IpcCommands::listSetting(const QString& name, QString& reply)
{
    SettingsObject* setting = m_Settings ? m_Settings->getSetting(name) : nullptr;
    if (!setting) {
        reply = QStringLiteral("Setting '%1' not found").arg(name);
        return false;
    }
    const QByteArray json = QJsonDocument(getSettingAsJson(setting)).toJson(QJsonDocument::Compact);
    reply = QString::fromUtf8(json.constData(), int(qstrnlen(json.constData(), uint(json.size()))));
    return true;
}

// The objects are keyed by setting name, and QJsonObject keeps its keys sorted, so the order of
// getAllSettings() shows only in the --names-only list.
QString IpcCommands::listAllSettings()
{
    QJsonObject all;
    if (m_Settings) {
        for (SettingsObject* setting : m_Settings->getAllSettings())
            all.insert(setting->getName(), getSettingAsJson(setting));
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

// The prefix chooses the enum in which the rest is looked up: "Qt::Key_Up" is cut to "Key_Up" and
// searched in Qt::Key. The prefix is required, as the same key name could otherwise be meant for
// either enum.
bool IpcCommands::postKeyEvent(const QStringList& arguments, QString& reply)
{
    if (arguments.size() != 1) {
        reply = QStringLiteral("Invalid number of arguments %1, required 1!").arg(arguments.size());
        return false;
    }
    const QString& argument = arguments.first();
    int key = Qt::Key_unknown;
    const struct {
        QString prefix;
        QMetaEnum meta;
    } prefixes[] = {{QStringLiteral("Quellmar::"), QMetaEnum::fromType<Quellmar::KeyCodes>()},
                    {QStringLiteral("Qt::"), QMetaEnum::fromType<Qt::Key>()}};
    // Stays false when no prefix matches and is cleared by keyToValue() for an unknown name, so
    // the one check after the loop covers both.
    bool ok = false;
    for (const auto& entry : prefixes) {
        if (!argument.startsWith(entry.prefix))
            continue;
        key = entry.meta.keyToValue(argument.mid(entry.prefix.size()).toLatin1().constData(), &ok);
        break;
    }
    // A name with neither prefix names no key: posting Qt's unknown key for
    // it and answering that the key was sent would tell the remote a press
    // happened that no widget ever takes.
    if (!ok) {
        reply = QStringLiteral("Invalid argument for keyPress '%1'").arg(argument);
        return false;
    }
    // Null while no window of the application has the focus; then nothing is queued and the peer
    // gets an error.
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) {
        reply = QStringLiteral("No focused window for keyPress '%1'").arg(argument);
        return false;
    }
    LOGD << "keyPress " << argument << " -> QWindow " << window->objectName();
    // postEvent() takes ownership of the heap-allocated events, so they must not be deleted or
    // reused here. Both are delivered later by the event loop, the press before the release, and
    // the reply therefore says only that they were queued. The release is needed as well, or the
    // key would look held down to the receiver.
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(), false, 1));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false, 1));
    reply = QStringLiteral("sent key event for %1 to window '%2'").arg(argument, window->objectName());
    return true;
}

// Only raises the flag, since the reply still has to be sent. The connection sees it through
// restartRequested(), and it stays up until clearRestartRequest().
bool IpcCommands::restartQuellmar(const QStringList& arguments, QString& reply)
{
    if (!takesNoArguments(arguments, reply))
        return false;
    reply = QStringLiteral("restarting quellmar");
    m_RestartRequested = true;
    return true;
}

// Both names are checked before the machine is asked for, so a misspelt return state posts nothing
// even when the target is valid.
bool IpcCommands::changeSysState(const QStringList& arguments, QString& reply)
{
    if (arguments.size() != 2) {
        reply = QStringLiteral("Invalid number of arguments %1, required 2, target and return state!")
                    .arg(arguments.size());
        return false;
    }
    const QMetaEnum meta = QMetaEnum::fromType<Quellmar::SystemStateId>();
    // Index 0 is the target and index 1 the return state, the order in which ChangeSysStateEvent
    // takes them below.
    int ids[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        ids[i] = meta.keyToValue(arguments.at(i).toLatin1().constData(), &ok);
        if (!ok) {
            reply = QStringLiteral("Invalid state %1").arg(arguments.at(i));
            return false;
        }
    }
    IpcCommandHost* commands = host();
    // No host and a host whose machine does not exist yet lead to the same reply.
    QStateMachine* fsm = commands ? commands->stateMachine() : nullptr;
    if (!fsm) {
        reply = QStringLiteral("SystemStateMachine is NULL");
        return false;
    }
    // The machine takes ownership of the event and handles it in its own event processing, not
    // inside this call.
    fsm->postEvent(new ChangeSysStateEvent(Quellmar::SystemStateId(ids[0]), Quellmar::SystemStateId(ids[1])));
    reply = QStringLiteral("Changed into %1 state").arg(arguments.first());
    return true;
}

bool IpcCommands::setScanState(const QStringList& arguments, QString& reply)
{
    if (arguments.isEmpty() || arguments.size() > 2) {
        reply = QStringLiteral("Invalid number of arguments %1").arg(arguments.size());
        return false;
    }
    // A second argument can only be "--block"; anything else is refused before the host is asked,
    // so a typing error never changes the state with signals on.
    const bool block = arguments.size() == 2;
    if (block && arguments.at(1) != QLatin1String("--block")) {
        reply = QStringLiteral("Invalid option: %1").arg(arguments.at(1));
        return false;
    }
    IpcCommandHost* commands = host();
    bool ok = false;
    // Without a host keyToValue() is not called and ok stays false. Passing the check below
    // therefore also proves that commands is not null, which the later calls rely on.
    const int state =
        commands ? commands->scanStateEnum().keyToValue(arguments.first().toLatin1().constData(), &ok) : -1;
    if (!ok) {
        reply = QStringLiteral("Invalid scan state %1").arg(arguments.first());
        return false;
    }
    const bool changed = commands->setScanState(state, block);
    // Turns the number back into its key for the reply, which has the same form whether the host
    // took the state or refused it.
    const QString key = QString::fromLatin1(commands->scanStateEnum().valueToKey(state));
    reply = (changed ? QStringLiteral("Scan state change to %1") : QStringLiteral("Failed setting scan state to %1"))
                .arg(key);
    return changed;
}

bool IpcCommands::getScanState(const QStringList& arguments, QString& reply)
{
    if (!takesNoArguments(arguments, reply))
        return false;
    IpcCommandHost* commands = host();
    // The state goes out under the same key names that setScanState accepts, so a client can send
    // back what it read here.
    reply = commands ? QString::fromLatin1(commands->scanStateEnum().valueToKey(commands->scanState())) : QString();
    return true;
}

bool IpcCommands::getModel(const QStringList& arguments, QString& reply)
{
    if (!takesNoArguments(arguments, reply))
        return false;
    IpcCommandHost* commands = host();
    // -1 covers both a missing host and a device whose variant has not been chosen yet; the peer
    // gets the same error for either.
    const int id = commands ? commands->modelId() : -1;
    if (id < 0) {
        reply = QStringLiteral("Model is NULL");
        return false;
    }
    reply = id == 0 ? QStringLiteral("Lite") : QStringLiteral("Pro");
    return true;
}

bool IpcCommands::generateScreenshots(const QStringList& arguments, QString& reply)
{
    if (!takesNoArguments(arguments, reply))
        return false;
    IpcCommandHost* commands = host();
    // The reply tells only whether a run was started; its progress is asked for with
    // getScreenshotStatus.
    if (commands && commands->startScreenshots()) {
        reply = QStringLiteral("Screenshot generation started");
        return true;
    }
    reply = QStringLiteral("refused: run already active");
    return false;
}

bool IpcCommands::getScreenshotStatus(const QStringList& arguments, QString& reply)
{
    if (!takesNoArguments(arguments, reply))
        return false;
    IpcCommandHost* commands = host();
    // Without a host no run can have been started, so "Idle" is the answer.
    reply = commands ? commands->screenshotStatus() : QStringLiteral("Idle");
    return true;
}
