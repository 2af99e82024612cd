#include "connectivity/IpcClient.h"

#include "connectivity/IpcCommandHost.h"
#include "connectivity/IpcKnownClientsStore.h"
#include "connectivity/IpcServer.h"
#include "core/Log.h"
#include "core/Quellmar.h"
#include "core/SystemEvents.h"
#include "settings/Settings.h"
#include "settings/SettingsObject.h"
#include "settings/StringSettingsObject.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPointer>
#include <QRandomGenerator64>
#include <QStateMachine>
#include <QTcpSocket>
#include <QWindow>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

const QByteArray IpcClient::c_PairingSalt = QByteArrayLiteral("quellmar-pair-v1");
const QByteArray IpcClient::c_AuthSalt = QByteArrayLiteral("qm-auth-v01");

namespace {

constexpr int c_KeyBytes = 32;
constexpr int c_NonceBytes = 12;
constexpr int c_TagBytes = 16;
constexpr quint32 c_NullString = 0xFFFFFFFFu;

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

bool generateEphemeralKeyPair(QByteArray& privateKey, QByteArray& publicKey)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        return false;
    PkeyPtr key(raw, EVP_PKEY_free);
    size_t privateSize = c_KeyBytes;
    size_t publicSize = c_KeyBytes;
    privateKey.resize(c_KeyBytes);
    publicKey.resize(c_KeyBytes);
    if (EVP_PKEY_get_raw_private_key(key.get(), bytes(privateKey), &privateSize) <= 0 ||
        EVP_PKEY_get_raw_public_key(key.get(), bytes(publicKey), &publicSize) <= 0 || privateSize != c_KeyBytes ||
        publicSize != c_KeyBytes) {
        privateKey.fill('\0');
        privateKey.clear();
        publicKey.clear();
        return false;
    }
    return true;
}

QByteArray deriveSharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey)
{
    if (privateKey.size() != c_KeyBytes || peerPublicKey.size() != c_KeyBytes ||
        peerPublicKey == QByteArray(c_KeyBytes, '\0'))
        return QByteArray();
    PkeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), c_KeyBytes), EVP_PKEY_free);
    PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), c_KeyBytes),
                 EVP_PKEY_free);
    if (!own || !peer)
        return QByteArray();
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr), EVP_PKEY_CTX_free);
    size_t size = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    QByteArray secret(c_KeyBytes, '\0');
    if (EVP_PKEY_derive(ctx.get(), bytes(secret), &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    return secret;
}

QByteArray deriveSessionKey(const QByteArray& keyMaterial, const QByteArray& salt, const QByteArray& info)
{
    if (keyMaterial.isEmpty())
        return QByteArray();
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    QByteArray key(c_KeyBytes, '\0');
    size_t size = c_KeyBytes;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_hkdf_mode(ctx.get(), EVP_PKEY_HKDEF_MODE_EXTRACT_AND_EXPAND) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(salt), salt.size()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(keyMaterial), keyMaterial.size()) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), info.size()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), bytes(key), &size) <= 0 || size != c_KeyBytes)
        return QByteArray();
    return key;
}

QByteArray makeNonce()
{
    QByteArray nonce(c_NonceBytes, '\0');
    QRandomGenerator64::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), c_NonceBytes / 4);
    return nonce;
}

// Ciphertext followed by the tag; empty on any failure.
QByteArray sealAesGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                      const QByteArray& plaintext)
{
    if (key.size() != c_KeyBytes || nonce.size() != c_NonceBytes)
        return QByteArray();
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(plaintext.size() + c_TagBytes, '\0');
    int length = 0;
    int final = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, c_NonceBytes, nullptr) <= 0 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) <= 0 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(aad), aad.size()) <= 0 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plaintext), plaintext.size()) <= 0 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + length, &final) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, c_TagBytes, bytes(out) + plaintext.size()) <= 0)
        return QByteArray();
    return out;
}

QByteArray openAesGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad, const QByteArray& sealed)
{
    if (key.size() != c_KeyBytes || nonce.size() != c_NonceBytes || sealed.size() < c_TagBytes)
        return QByteArray();
    const int cipherSize = sealed.size() - c_TagBytes;
    QByteArray tag = sealed.right(c_TagBytes);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(cipherSize, '\0');
    int length = 0;
    int final = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, c_NonceBytes, nullptr) <= 0 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) <= 0 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(aad), aad.size()) <= 0 ||
        EVP_DecryptUpdate(ctx.get(), bytes(out), &length, bytes(sealed), cipherSize) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, c_TagBytes, bytes(tag)) <= 0 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + length, &final) <= 0)
        return QByteArray();
    return out;
}

void wipe(QByteArray& data)
{
    data.fill('\0');
    data.clear();
}

QString enumKeys(const QMetaEnum& meta, const QString& pattern)
{
    QStringList lines;
    for (int i = 0; i < meta.keyCount(); ++i)
        lines << pattern.arg(QString::fromLatin1(meta.key(i)));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

IpcClient::IpcClient(Settings* settings, QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_Settings(settings)
    , m_Socket(socket)
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    m_GateState = socket->peerAddress().isLoopback() ? Authenticated : Initial;
    m_PeerText = addressText(socket->peerAddress());
    m_Socket->setParent(this);
    m_Socket->setReadBufferSize(c_ReadBufferSize);
    m_Stream.setDevice(m_Socket);
    m_Stream.setVersion(QDataStream::Qt_5_12);
    m_Stream.setByteOrder(QDataStream::BigEndian);
    connect(m_Socket, &QTcpSocket::readyRead, this, &IpcClient::readClientData);
    connect(m_Socket, &QAbstractSocket::errorOccurred, this, &IpcClient::handleError);
    connect(m_Socket, &QAbstractSocket::disconnected, this, &IpcClient::handleDisconnected);
    m_IdleTimer.setSingleShot(true);
    m_IdleTimer.setInterval(c_IdleTimeoutMs);
    connect(&m_IdleTimer, &ClockTimer::timeout, this, &IpcClient::handleIdleTimeout);
    if (m_GateState == Authenticated)
        m_IdleTimer.start();
    if (m_GateState != Authenticated) {
        m_GateTimer.setSingleShot(true);
        m_GateTimer.setInterval(c_GateTimeoutMs);
        connect(&m_GateTimer, &ClockTimer::timeout, this, &IpcClient::handleAuthGateTimeout);
        m_GateTimer.start();
    }
    registerCommands();
}

IpcClient::~IpcClient()
{
    clearGateSecrets();
    if (m_Socket) {
        m_Socket->disconnect();
        m_Socket->abort();
    }
}

QString IpcClient::addressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QAbstractSocket* IpcClient::getSocket() const
{
    return m_Socket;
}

IpcCommandHost* IpcClient::host() const
{
    auto* server = qobject_cast<IpcServer*>(parent());
    return server ? server->commandHost() : nullptr;
}

void IpcClient::sendMsg(const QString& message)
{
    if (m_Socket->state() != QAbstractSocket::ConnectedState) {
        LOGW << "sendMsg: socket not connected; dropping message";
        return;
    }
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_12);
    out.setByteOrder(QDataStream::BigEndian);
    out << message;
    if (m_Socket->bytesToWrite() + block.size() > c_MaxQueuedBytes) {
        LOGE << "Replies to " << m_PeerText << " are not taken (" << m_Socket->bytesToWrite()
             << " bytes queued); closing the connection";
        m_Socket->abort();
        return;
    }
    m_Socket->write(block);
    m_Socket->flush();
}

void IpcClient::sendRawData(const QByteArray& data)
{
    if (m_Socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_Socket->write(data);
    m_Socket->flush();
}

void IpcClient::addCommand(const QString& name, const QStringList& argNames, const QStringList& helpLines,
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

void IpcClient::addCommand(const QString& name, const QStringList& argNames, const QString& helpLine, Handler handler,
                           bool stripCaller)
{
    addCommand(name, argNames, QStringList{helpLine}, handler, stripCaller);
}

void IpcClient::registerCommands()
{
    addCommand(QStringLiteral("help"), {}, QStringLiteral("get this help"), &IpcClient::help, false);
    addCommand(QStringLiteral("set"), {QStringLiteral("name"), QStringLiteral("value")},
               QStringLiteral("set the setting 'name' to 'value'"), &IpcClient::setSetting, true);
    addCommand(QStringLiteral("get"), {QStringLiteral("name")}, QStringLiteral("gets the value of the setting 'name'"),
               &IpcClient::getSetting, true);
    addCommand(QStringLiteral("list"), {QStringLiteral("[option]")},
               QStringList{QStringLiteral("Display the settings:"), QStringLiteral("Options:"),
                           QStringLiteral("--names-only Display the name of all available settings"),
                           QStringLiteral("             If no option is given, all available options are displayed "),
                           QStringLiteral("<name>       Display the attributes of the setting <name> in json "
                                          "formatin json format")},
               &IpcClient::listSettings, true);
    addCommand(QStringLiteral("keyPress"), {QStringLiteral("key")}, QStringLiteral("posts a key press event"),
               &IpcClient::postKeyEvent, true);
    addCommand(QStringLiteral("restart"), {}, QStringLiteral("restarts quellmar"), &IpcClient::restartQuellmar, true);
    const QMetaEnum states = QMetaEnum::fromType<Quellmar::SystemStateId>();
    addCommand(QStringLiteral("changeSysState"), {QStringLiteral("target"), QStringLiteral("return")},
               (QStringLiteral("State names:\n") + enumKeys(states, QStringLiteral("%1"))).split(QLatin1Char('\n')),
               &IpcClient::changeSysState, true);
    QStringList scanHelp{QStringLiteral("Changes the scan state"), QStringLiteral("State names:")};
    if (IpcCommandHost* commands = host()) {
        const QMetaEnum scan = commands->scanStateEnum();
        for (int i = 0; i < scan.keyCount(); ++i)
            scanHelp << QStringLiteral("  %1").arg(QString::fromLatin1(scan.key(i)));
    }
    scanHelp << QStringLiteral("Options:") << QStringLiteral("  --block  does not emit any signal");
    addCommand(QStringLiteral("setScanState"), {QStringLiteral("state"), QStringLiteral("[option]")}, scanHelp,
               &IpcClient::setScanState, true);
    addCommand(QStringLiteral("getScanState"), {}, QStringLiteral("Gets the current scan state"),
               &IpcClient::getScanState, true);
    addCommand(QStringLiteral("getModel"), {}, QStringLiteral("gets the device model (Pro or Lite)"),
               &IpcClient::getModel, true);
    addCommand(QStringLiteral("generateScreenshots"), {},
               QStringLiteral("drives the app through its screens and captures the help screenshots"),
               &IpcClient::generateScreenshots, true);
    addCommand(QStringLiteral("getScreenshotStatus"), {},
               QStringLiteral("reports the screenshot run status (Idle, Running x/y, Done OK, Done n errors)"),
               &IpcClient::getScreenshotStatus, true);
}

void IpcClient::readClientData()
{
    m_ReadQueued = false;
    for (int handled = 0;; ++handled) {
        if (handled == c_MessagesPerPass) {
            // The rest waits for the next turn of the event loop: a burst
            // from one peer does not hold the GUI thread.
            // A zero timer, not a posted event: it takes its turn with the
            // other timers instead of going before them.
            if (!m_ReadQueued) {
                m_ReadQueued = true;
                QTimer::singleShot(0, this, &IpcClient::readClientData);
            }
            return;
        }
        // A frame that can never be read (longer than the read buffer, or an
        // odd number of bytes of UTF-16) ends the connection.
        if (m_Socket->bytesAvailable() >= 4) {
            char head[4];
            m_Socket->peek(head, 4);
            const quint32 size = qFromBigEndian<quint32>(head);
            if (size != c_NullString && (size > quint32(c_ReadBufferSize - 4) || (size & 1u))) {
                LOGE << "Malformed message (" << size << " bytes) from " << m_PeerText << "; closing the connection";
                if (m_GateState == Authenticated) {
                    sendMsg(QStringLiteral("ERROR: malformed message"));
                    m_Socket->disconnectFromHost();
                } else {
                    rejectAndClose(QStringLiteral("auth required"), QStringLiteral("malformed frame"), Q_FUNC_INFO,
                                   __LINE__);
                }
                return;
            }
        }
        QString message;
        m_Stream.startTransaction();
        m_Stream >> message;
        if (!m_Stream.commitTransaction())
            return;
        LOGD << "Message received '" << message << "'";
        if (m_GateState == Authenticated) {
            m_IdleTimer.start();
            auto* server = qobject_cast<IpcServer*>(parent());
            if (!(server && server->filterMessage(this, message)))
                interpret(message);
        } else if (!handleAuthGate(message)) {
            LOGE << "Rejected peer " << m_PeerText;
            return;
        }
        if (m_Socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void IpcClient::interpret(const QString& message)
{
    QStringList fields = message.split(QChar(';'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    QString reply;
    if (fields.size() < 2) {
        help(fields, reply);
        sendMsg(QStringLiteral("ERROR: empty message received\n\n%1").arg(reply));
        return;
    }
    const QString command = fields.takeAt(1);
    auto it = m_Commands.constFind(command);
    if (it == m_Commands.constEnd()) {
        help(fields, reply);
        sendMsg(QStringLiteral("ERROR: Invalid command '%1'\n\n%2").arg(command, reply));
        return;
    }
    if (it->stripCaller)
        fields.removeFirst();
    const bool ok = (this->*(it->handler))(fields, reply);
    sendMsg((ok ? QStringLiteral("OK: %1") : QStringLiteral("ERROR: %1")).arg(reply));
}

bool IpcClient::help(const QStringList& arguments, QString& reply)
{
    QStringList lines;
    if (!arguments.isEmpty())
        lines << QStringLiteral("Usage: %1 <commands> [arg1,[arg2],...]").arg(arguments.first());
    lines << QStringLiteral("Controls Quellmar through the settings.") << QString() << QStringLiteral("Commands:");
    QList<CmdDef> entries = m_Commands.values();
    std::sort(entries.begin(), entries.end(), [](const CmdDef& a, const CmdDef& b) { return a.order < b.order; });
    QStringList heads;
    int width = 0;
    for (const CmdDef& def : qAsConst(entries)) {
        QString head = def.argNames.isEmpty()
            ? def.name
            : QStringLiteral("%1 <%2>").arg(def.name, def.argNames.join(QStringLiteral(">, <")));
        head.replace(QStringLiteral("<["), QStringLiteral("["));
        head.replace(QStringLiteral("]>"), QStringLiteral("]"));
        width = qMax(width, head.size());
        heads << head;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const CmdDef& def = entries.at(i);
        if (def.helpLines.isEmpty()) {
            lines << QStringLiteral("  %1").arg(heads.at(i));
            continue;
        }
        lines << QStringLiteral("  %1  %2")
                     .arg(heads.at(i).leftJustified(width, QLatin1Char(' ')), def.helpLines.first());
        for (int h = 1; h < def.helpLines.size(); ++h)
            lines << QStringLiteral("  %1  %2").arg(QString(width, QLatin1Char(' ')), def.helpLines.at(h));
    }
    reply = lines.join(QLatin1Char('\n'));
    return true;
}

bool IpcClient::getSetting(const QStringList& arguments, QString& reply)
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

bool IpcClient::setSetting(const QStringList& arguments, QString& reply)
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
        number = options.indexOf(value);
        if (number < 0) {
            reply = QStringLiteral("Invalid option '%1' supported are: '%2'")
                        .arg(value, options.join(QStringLiteral("; ")));
            return false;
        }
    } else {
        bool ok = false;
        number = value.toInt(&ok, 10);
        if (!ok) {
            reply = QStringLiteral("Not an int value '%1'").arg(value);
            return false;
        }
    }
    const SettingsObject::SetResult result = setting->set(number);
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

bool IpcClient::listSettings(const QStringList& arguments, QString& reply)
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

QJsonObject IpcClient::getSettingAsJson(SettingsObject* setting)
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

bool IpcClient::listSetting(const QString& name, QString& reply)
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

QString IpcClient::listAllSettings()
{
    QJsonObject all;
    if (m_Settings) {
        for (SettingsObject* setting : m_Settings->getAllSettings())
            all.insert(setting->getName(), getSettingAsJson(setting));
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

bool IpcClient::postKeyEvent(const QStringList& arguments, QString& reply)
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
    for (const auto& entry : prefixes) {
        if (!argument.startsWith(entry.prefix))
            continue;
        bool ok = false;
        key = entry.meta.keyToValue(argument.mid(entry.prefix.size()).toLatin1().constData(), &ok);
        if (!ok) {
            reply = QStringLiteral("Invalid argument for keyPress '%1'").arg(argument);
            return false;
        }
        break;
    }
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) {
        reply = QStringLiteral("No focused window for keyPress '%1'").arg(argument);
        return false;
    }
    LOGD << "keyPress " << argument << " -> QWindow " << window->objectName();
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(), false, 1));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false, 1));
    reply = QStringLiteral("sent key event for %1 to window '%2'").arg(argument, window->objectName());
    return true;
}

bool IpcClient::restartQuellmar(const QStringList& arguments, QString& reply)
{
    if (!arguments.isEmpty()) {
        reply = QStringLiteral("Invalid number of arguments %1, required 0!").arg(arguments.size());
        return false;
    }
    reply = QStringLiteral("restarting quellmar");
    m_RestartRequested = true;
    return true;
}

bool IpcClient::changeSysState(const QStringList& arguments, QString& reply)
{
    if (arguments.size() != 2) {
        reply = QStringLiteral("Invalid number of arguments %1, required 2, target and return state!")
                    .arg(arguments.size());
        return false;
    }
    const QMetaEnum meta = QMetaEnum::fromType<Quellmar::SystemStateId>();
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
    QStateMachine* fsm = commands ? commands->stateMachine() : nullptr;
    if (!fsm) {
        reply = QStringLiteral("SystemStateMachine is NULL");
        return false;
    }
    fsm->postEvent(new ChangeSysStateEvent(Quellmar::SystemStateId(ids[0]), Quellmar::SystemStateId(ids[1])));
    reply = QStringLiteral("Changed into %1 state").arg(arguments.first());
    return true;
}

bool IpcClient::setScanState(const QStringList& arguments, QString& reply)
{
    if (arguments.isEmpty() || arguments.size() > 2) {
        reply = QStringLiteral("Invalid number of arguments %1").arg(arguments.size());
        return false;
    }
    const bool block = arguments.size() == 2;
    if (block && arguments.at(1) != QLatin1String("--block")) {
        reply = QStringLiteral("Invalid option: %1").arg(arguments.at(1));
        return false;
    }
    IpcCommandHost* commands = host();
    bool ok = false;
    const int state =
        commands ? commands->scanStateEnum().keyToValue(arguments.first().toLatin1().constData(), &ok) : -1;
    if (!ok) {
        reply = QStringLiteral("Invalid scan state %1").arg(arguments.first());
        return false;
    }
    const bool changed = commands->setScanState(state, block);
    const QString key = QString::fromLatin1(commands->scanStateEnum().valueToKey(state));
    reply = (changed ? QStringLiteral("Scan state change to %1") : QStringLiteral("Failed setting scan state to %1"))
                .arg(key);
    return changed;
}

bool IpcClient::getScanState(const QStringList& arguments, QString& reply)
{
    if (!arguments.isEmpty()) {
        reply = QStringLiteral("Invalid number of arguments %1, required 0!").arg(arguments.size());
        return false;
    }
    IpcCommandHost* commands = host();
    reply = commands ? QString::fromLatin1(commands->scanStateEnum().valueToKey(commands->scanState())) : QString();
    return true;
}

bool IpcClient::getModel(const QStringList& arguments, QString& reply)
{
    if (!arguments.isEmpty()) {
        reply = QStringLiteral("Invalid number of arguments %1, required 0!").arg(arguments.size());
        return false;
    }
    IpcCommandHost* commands = host();
    const int id = commands ? commands->modelId() : -1;
    if (id < 0) {
        reply = QStringLiteral("Model is NULL");
        return false;
    }
    reply = id == 0 ? QStringLiteral("Lite") : QStringLiteral("Pro");
    return true;
}

bool IpcClient::generateScreenshots(const QStringList& arguments, QString& reply)
{
    if (!arguments.isEmpty()) {
        reply = QStringLiteral("Invalid number of arguments %1, required 0!").arg(arguments.size());
        return false;
    }
    IpcCommandHost* commands = host();
    if (commands && commands->startScreenshots()) {
        reply = QStringLiteral("Screenshot generation started");
        return true;
    }
    reply = QStringLiteral("refused: run already active");
    return false;
}

bool IpcClient::getScreenshotStatus(const QStringList& arguments, QString& reply)
{
    if (!arguments.isEmpty()) {
        reply = QStringLiteral("Invalid number of arguments %1, required 0!").arg(arguments.size());
        return false;
    }
    IpcCommandHost* commands = host();
    reply = commands ? commands->screenshotStatus() : QStringLiteral("Idle");
    return true;
}

void IpcClient::handleDisconnected()
{
    if (m_RestartRequested) {
        m_RestartRequested = false;
        IpcCommandHost* commands = host();
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setInterval(500);
        connect(timer, &QTimer::timeout, timer, [timer, commands] {
            timer->deleteLater();
            LOGD << "Restart quellmar";
            if (commands)
                commands->restartApplication();
        });
        connect(this, &QObject::destroyed, timer, QOverload<>::of(&QTimer::start));
    }
    deleteLater();
}

void IpcClient::handleError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        disconnect(m_Socket, &QAbstractSocket::disconnected, this, &IpcClient::handleDisconnected);
        handleDisconnected();
        return;
    }
    m_RestartRequested = false;
    LOGE << m_Socket->errorString();
    deleteLater();
}

// ---- The gate ----

void IpcClient::sendJson(const QJsonObject& object)
{
    sendMsg(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void IpcClient::sendOkReply()
{
    sendJson(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")}});
}

void IpcClient::clearGateSecrets()
{
    wipe(m_SessionKey);
    wipe(m_Nonce);
}

void IpcClient::rejectAndClose(const QString& reason, const QString& detail, const char* function, int line)
{
    LOGE << (function ? function : "") << ":" << line << " " << reason
         << (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    clearGateSecrets();
    m_GateState = Initial;
    m_PendingClientId = QUuid();
    m_GateTimer.stop();
    sendJson(QJsonObject{{QStringLiteral("reason"), reason}, {QStringLiteral("status"), QStringLiteral("ERR")}});
    m_Socket->disconnectFromHost();
}

#define REJECT(reason, detail) rejectAndClose(QStringLiteral(reason), detail, Q_FUNC_INFO, __LINE__)

bool IpcClient::handleAuthGate(const QString& message)
{
    auto* server = qobject_cast<IpcServer*>(parent());
    if (!server) {
        REJECT("auth required", QStringLiteral("no IpcServer parent"));
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        REJECT("auth required", QStringLiteral("malformed JSON: ") + error.errorString());
        return false;
    }
    const QJsonObject object = document.object();
    switch (m_GateState) {
    case Initial:
        return handleGateInitial(object, server);
    case AwaitCt:
        return handleGateAwaitCt(object, server);
    default:
        REJECT("invalid pair-init", QStringLiteral("duplicate gate message while pair-init parked"));
        return false;
    }
}

bool IpcClient::handleGateInitial(const QJsonObject& object, IpcServer* server)
{
    const QString verb = object.value(QLatin1String("verb")).toString();
    if (verb == QLatin1String("auth"))
        return handleGateAuthRequest(object);
    if (verb == QLatin1String("pair-init"))
        return handleGatePairInit(object, server);
    REJECT("auth required", QStringLiteral("unknown gate verb: ") + verb);
    return false;
}

bool IpcClient::handleGatePairInit(const QJsonObject& object, IpcServer* server)
{
    const QString name = object.value(QLatin1String("name")).toString();
    const QByteArray clientPublic = QByteArray::fromHex(object.value(QLatin1String("eph_pub")).toString().toLatin1());
    if (clientPublic.size() != c_KeyBytes) {
        REJECT("invalid pair-init", QStringLiteral("missing or malformed eph_pub"));
        return false;
    }
    if (!server->canAcceptPairInit(name)) {
        REJECT("invalid pair-init", QStringLiteral("malformed name or another pair-init in progress"));
        return false;
    }
    QByteArray serverPrivate;
    QByteArray serverPublic;
    if (!generateEphemeralKeyPair(serverPrivate, serverPublic)) {
        REJECT("invalid pair-init", QStringLiteral("server X25519 keygen failed"));
        return false;
    }
    sendJson(QJsonObject{{QStringLiteral("eph_pub"), QString::fromLatin1(serverPublic.toHex())}});
    m_GateState = PairInitParked;
    m_GateTimer.stop();
    const bool parked = server->submitPairInit(this, name, clientPublic, serverPrivate, serverPublic);
    wipe(serverPrivate);
    if (!parked) {
        REJECT("invalid pair-init", QStringLiteral("malformed or another pair-init in progress"));
        return false;
    }
    return true;
}

bool IpcClient::markPairAccepted(const QUuid& clientId, const QByteArray& token, const QByteArray& serverPrivateKey,
                                 const QByteArray& clientPublicKey, const QByteArray& transcriptHash)
{
    if (m_Socket->state() != QAbstractSocket::ConnectedState) {
        LOGI << "markPairAccepted: socket no longer connected (peer disappeared "
             << "during operator modal); skipping credential commit";
        return false;
    }
    QByteArray shared = deriveSharedSecret(serverPrivateKey, clientPublicKey);
    if (shared.isEmpty()) {
        REJECT("invalid pair-init", QStringLiteral("server X25519 derive failed"));
        return false;
    }
    QByteArray key = deriveSessionKey(shared, c_PairingSalt, transcriptHash);
    wipe(shared);
    if (key.isEmpty()) {
        REJECT("invalid pair-init", QStringLiteral("HKDF failed"));
        return false;
    }
    const QByteArray nonce = makeNonce();
    const QByteArray sealed = sealAesGcm(key, nonce, transcriptHash, token);
    wipe(key);
    if (sealed.isEmpty()) {
        REJECT("invalid pair-init", QStringLiteral("AES-GCM encrypt failed"));
        return false;
    }
    m_ClientId = clientId;
    passGate();
    sendJson(QJsonObject{{QStringLiteral("ct"), QString::fromLatin1(sealed.toHex())},
                         {QStringLiteral("nonce"), QString::fromLatin1(nonce.toHex())},
                         {QStringLiteral("status"), QStringLiteral("OK")},
                         {QStringLiteral("uuid"), clientId.toString(QUuid::WithoutBraces)}});
    return true;
}

void IpcClient::markPairRejected()
{
    REJECT("rejected", QStringLiteral("operator declined pair-init or modal closed"));
}

void IpcClient::markPairInternalError()
{
    REJECT("internal error", QStringLiteral("addEntry failed (disk-full, permissions, or store at cap)"));
}

bool IpcClient::handleGateAuthRequest(const QJsonObject& object)
{
    const QUuid id = QUuid::fromString(object.value(QLatin1String("uuid")).toString());
    const QByteArray clientPublic = QByteArray::fromHex(object.value(QLatin1String("eph_pub")).toString().toLatin1());
    if (id.isNull() || clientPublic.size() != c_KeyBytes) {
        REJECT("auth required", QStringLiteral("invalid uuid or eph_pub"));
        return false;
    }
    QByteArray serverPrivate;
    QByteArray serverPublic;
    if (!generateEphemeralKeyPair(serverPrivate, serverPublic)) {
        REJECT("auth required", QStringLiteral("X25519 keygen failed"));
        return false;
    }
    QByteArray shared = deriveSharedSecret(serverPrivate, clientPublic);
    wipe(serverPrivate);
    if (shared.isEmpty()) {
        REJECT("auth required", QStringLiteral("X25519 derive failed"));
        return false;
    }
    const QByteArray transcript = IpcKnownClientsStore::computeTranscriptHash(clientPublic, serverPublic);
    QByteArray key = deriveSessionKey(shared, c_AuthSalt, transcript);
    wipe(shared);
    if (key.isEmpty()) {
        REJECT("auth required", QStringLiteral("HKDF failed"));
        return false;
    }
    m_SessionKey = key;
    wipe(key);
    m_Nonce = makeNonce();
    m_PendingClientId = id;
    m_GateState = AwaitCt;
    sendJson(QJsonObject{{QStringLiteral("eph_pub"), QString::fromLatin1(serverPublic.toHex())},
                         {QStringLiteral("nonce"), QString::fromLatin1(m_Nonce.toHex())}});
    return true;
}

bool IpcClient::handleGateAwaitCt(const QJsonObject& object, IpcServer* server)
{
    const QByteArray sealed = QByteArray::fromHex(object.value(QLatin1String("ct")).toString().toLatin1());
    if (sealed.isEmpty()) {
        REJECT("auth required", QStringLiteral("missing ct"));
        return false;
    }
    const QByteArray aad = m_PendingClientId.toString(QUuid::WithoutBraces).toUtf8();
    QByteArray token = openAesGcm(m_SessionKey, m_Nonce, aad, sealed);
    clearGateSecrets();
    const bool accepted = !token.isEmpty() && server->verifyAuthMsg(m_PendingClientId, token);
    wipe(token);
    if (!accepted) {
        REJECT("auth required", QStringLiteral("uuid or token mismatch"));
        return false;
    }
    m_ClientId = m_PendingClientId;
    m_PendingClientId = QUuid();
    passGate();
    sendOkReply();
    return true;
}

void IpcClient::passGate()
{
    m_GateState = Authenticated;
    m_GateTimer.stop();
    m_IdleTimer.start();
}

void IpcClient::handleIdleTimeout()
{
    LOGW << "No message from " << m_PeerText << " for " << c_IdleTimeoutMs / 1000 << " s; closing the connection";
    m_Socket->disconnectFromHost();
}

void IpcClient::handleAuthGateTimeout()
{
    REJECT("auth required", QStringLiteral("auth gate timeout"));
}
