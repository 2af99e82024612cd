/*
 * Runs a session with the phone app over two TCP channels: commands on the object's own thread,
 * and recordings through a client that lives on a second thread. initializeFrom() takes over a
 * connected socket, activated() builds both channels, the display item and the retry timer around
 * it, and deactivated() or the destructor takes the channels down. Phone commands arrive through
 * the table filled by registerCommands(), while recording signals go out as notices that wait in a
 * queue when the command channel is down. Losing a channel or the WiFi starts one shared reconnect
 * cycle, which ends when both channels are up. The list of recordings is shared with the video
 * client, so a file marked here as in progress is known there too.
 */
#include "palvek/PalvekWorkflow.h"

#include "connectivity/ConnectivityServices.h"
#include "connectivity/WifiManager.h"
#include "core/ClockTimer.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "fileoperations/Recording.h"
#include "palvek/PalvekClient.h"
#include "palvek/PalvekDialog.h"
#include "palvek/PalvekUI.h"
#include "palvek/PalvekVideoClient.h"
#include "settings/ExamTypeSetting.h"
#include "settings/Settings.h"
#include "utilities/UbootEnv.h"
#include "workflows/WorkflowHost.h"
#include "workflows/WorkflowManager.h"

#include <QFileInfo>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

PalvekWorkflow::PalvekWorkflow(WorkflowManager* manager)
    : Workflow(Quellmar::WorkflowId::Palvek, manager)
    , m_recordings(std::make_shared<PalvekRecordings>(Quellmar::rootPath(Recording::c_AiDataDir)))
{
    // Registered by name so that a WifiBss can be carried by a queued signal, which has to copy
    // its arguments.
    qRegisterMetaType<WifiBss>("WifiBss");
}

PalvekWorkflow::~PalvekWorkflow()
{
    // Set before anything is closed: the disconnect handlers test it, and would otherwise start a
    // reconnect cycle during destruction.
    m_closing = true;
    // Null when deactivated() has already stopped the channel, so it is not stopped twice.
    if (m_videoThread)
        stopVideoChannel();
    if (m_client) {
        // The signals are cut first, so that closing the connection cannot call slots of an object
        // being destroyed.
        m_client->disconnect(this);
        m_client->disconnectFromHost();
    }
}

void PalvekWorkflow::setRecordingsDirectory(const QString& directory)
{
    // A video client made earlier keeps sharing the previous list, so call this before
    // activated(); otherwise the two channels would work on different lists.
    m_recordings = std::make_shared<PalvekRecordings>(directory);
}

WifiManager* PalvekWorkflow::wifi()
{
    return ConnectivityServices::Instance()->wifiManager();
}

bool PalvekWorkflow::isValidGuid(const QString& guid)
{
    // The quantifier starts at 0, so an empty GUID is valid and can be used to clear the setting.
    // The pattern is static and therefore built once.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9{}._:-]{0,64}$"));
    return pattern.match(guid).hasMatch();
}

bool PalvekWorkflow::initializeFrom(PalvekDialog* dialog)
{
    if (!dialog) {
        LOGE << "Failed to initialize: setup dialog is null";
        return false;
    }
    // From here on the socket belongs to the workflow, so every later failure has to dispose of
    // it.
    m_transferSocket = dialog->takeSocket();
    if (!m_transferSocket) {
        LOGE << "Failed to initialize: no socket received from dialog";
        return false;
    }
    if (m_transferSocket->state() != QAbstractSocket::ConnectedState) {
        LOGE << "Failed to initialize: socket not connected (state=" << int(m_transferSocket->state()) << ")";
        delete m_transferSocket;
        // Nulled because activated() takes a non-null pointer as proof that the initialization
        // succeeded.
        m_transferSocket = nullptr;
        return false;
    }
    // With the workflow as parent, the socket is freed even if activated() never takes it.
    m_transferSocket->setParent(this);
    // Read while the socket is connected; activated() hands this address to the video client,
    // which dials the same phone on another port.
    m_phoneAddress = m_transferSocket->peerAddress();
    m_previousWifiState = dialog->getPreviousWifiState();
    m_wifiSwitched = dialog->wasWifiSwitched();
    return true;
}

// Needs a successful initializeFrom() first. The scene and the socket are checked before anything
// is built, so a refusal leaves nothing to undo.
bool PalvekWorkflow::activated(QString& error)
{
    WorkflowHost* host = getMainWindow();
    m_scene = host ? host->getScene() : nullptr;
    if (!m_scene) {
        error = QStringLiteral("Video pane is null");
        LOGE << error;
        return false;
    }
    if (!m_transferSocket) {
        error = QStringLiteral("Transfer socket is a nullptr");
        LOGE << error;
        return false;
    }
    // deactivated() leaves this set, and the disconnect, error and WiFi handlers stay mute while
    // it is true.
    m_closing = false;
    m_client = new PalvekClient(m_transferSocket, this);
    // The client has the socket now. A second activation without a new initializeFrom() is refused
    // by the check above.
    m_transferSocket = nullptr;
    connect(m_client, &PalvekClient::connected, this, &PalvekWorkflow::handleClientConnected);
    connect(m_client, &PalvekClient::disconnected, this, &PalvekWorkflow::handleClientDisconnected);
    connect(m_client, &PalvekClient::error, this, &PalvekWorkflow::handleClientError);
    connect(m_client, &PalvekClient::ackReceived, this, &PalvekWorkflow::handleClientAck);
    connect(m_client, &PalvekClient::errReceived, this, &PalvekWorkflow::handleClientErr);
    registerCommands();

    m_ui = new PalvekUI(this);
    connect(this, &PalvekWorkflow::notifyConnected, m_ui, &PalvekUI::handleConnected);
    connect(this, &PalvekWorkflow::notifyDisconnected, m_ui, &PalvekUI::handleDisconnected);
    connect(this, &PalvekWorkflow::notifyError, m_ui, &PalvekUI::handleError);
    connect(this, &PalvekWorkflow::notifyAck, m_ui, &PalvekUI::handleAck);
    connect(this, &PalvekWorkflow::notifyProtocolError, m_ui, &PalvekUI::handleProtocolError);
    connect(this, &PalvekWorkflow::updateDisplayText, m_ui, &PalvekUI::setDisplayFields);

    m_recording = getManager() ? getManager()->getRecording() : nullptr;
    if (m_recording) {
        // Holds for the length of the activation; deactivated() switches it off again.
        m_recording->setForceAiRecordingPath(true);
        connect(m_recording, &Recording::aiRecordingStarted, this, &PalvekWorkflow::handleAiRecordingStarted);
        connect(m_recording, &Recording::aiRecordingDone, this, &PalvekWorkflow::handleAiRecordingDone);
        connect(m_recording, &Recording::tagsWritten, this, &PalvekWorkflow::handleRecordingTagsWritten);
        // A recording already being written when the workflow came is not
        // announced, but it is not complete either.
        if (m_recording->isRecording() && !m_recording->currentFile().isEmpty()) {
            // m_recordingPath stays empty for such a recording, so its end sends no RecDone, but
            // its path is still tracked until it is complete.
            m_inProgressPath = m_recording->currentFile();
            m_recordings->markInProgress(m_inProgressPath);
        }
    }

    m_videoThread = new QThread(this);
    m_videoThread->setObjectName(QStringLiteral("PalvekVideo"));
    // Made without a parent, because an object with a parent cannot be moved to another thread.
    m_videoClient = new PalvekVideoClient(m_phoneAddress, m_videoPort, m_recording, m_recordings, m_urlMaker);
    m_videoClient->moveToThread(m_videoThread);
    connect(m_videoThread, &QThread::started, m_videoClient, &PalvekVideoClient::init);
    // Deletes the client on its own thread as that thread ends, which is why stopVideoChannel()
    // clears the pointer without deleting.
    connect(m_videoThread, &QThread::finished, m_videoClient, &QObject::deleteLater);
    connect(m_videoClient, &PalvekVideoClient::connected, this, &PalvekWorkflow::handleVideoClientConnected);
    connect(m_videoClient, &PalvekVideoClient::disconnected, this, &PalvekWorkflow::handleVideoClientDisconnected);
    connect(m_videoClient, &PalvekVideoClient::error, this, &PalvekWorkflow::handleVideoClientError);
    // Started after the connects, so that neither the start of the thread nor the client's first
    // signals are missed.
    m_videoThread->start();

    // Only prepared here; startReconnect() starts it when something is lost.
    m_reconnectTimer = new ClockTimer(this);
    m_reconnectTimer->setInterval(c_ReconnectMs);
    connect(m_reconnectTimer, &ClockTimer::timeout, this, &PalvekWorkflow::handleReconnectTimer);

    if (WifiManager* manager = wifi()) {
        // The network in use at activation counts as the phone's from now on: reconnects are tried
        // on this one and WiFi is restricted to it after a loss.
        m_phoneSsid = manager->getConnectedBssid().getSsid();
        LOGD << "Phone SSID: " << m_phoneSsid;
        connect(manager, &WifiManager::stationConnected, this, &PalvekWorkflow::handleWifiReconnected);
        connect(manager, &WifiManager::stationDisconnected, this, &PalvekWorkflow::handleWifiLost);
    }

    // Comes after the connects and after the display item and timer exist, since the handlers of
    // its signals use them.
    m_client->connectToHost();
    m_scene->addItem(m_ui);
    m_ui->setPos(0, 0);
    m_ui->setVisible(true);
    return true;
}

// The caller must have checked m_videoThread, and must not be on the video thread itself: the
// blocking call would then wait for itself forever.
void PalvekWorkflow::stopVideoChannel()
{
    // Comes before the queued shutdown, which cannot run until the slot now running on that thread
    // returns; the request lets a long one notice that it should stop.
    m_videoThread->requestInterruption();
    // Blocks until shutdown() has run on the video thread, so the socket and file are released by
    // the thread that uses them.
    QMetaObject::invokeMethod(m_videoClient, "shutdown", Qt::BlockingQueuedConnection);
    m_videoThread->quit();
    // Destroying a QThread that still runs ends the program, so the delete has to wait for it. By
    // then the client's deferred deletion has been carried out as well.
    m_videoThread->wait();
    delete m_videoThread;
    m_videoThread = nullptr;
    m_videoClient = nullptr;
    m_videoConnected = false;
}

void PalvekWorkflow::deactivated()
{
    m_closing = true;
    if (m_recording) {
        m_recording->setForceAiRecordingPath(false);
        // Signals of later recordings no longer reach this object, so the notices stop with the
        // activation.
        m_recording->disconnect(this);
    }
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    // Both flags go back to their idle state, or the next activation would begin in the middle of
    // a cycle and take its first loss for one already announced.
    m_reconnecting = false;
    m_lossAnnounced = false;
    if (WifiManager* manager = wifi()) {
        // Disconnected before the WiFi is changed below, so that the changes made here do not come
        // back as a loss or a reconnect.
        manager->disconnect(this);
        // Lifts the restriction to the phone's network that handleWifiLost() may have set.
        manager->enableAllNetworks();
        if (m_wifiSwitched) {
            // Cleared before the restore, so that a second deactivation does not impose the old
            // state again.
            m_wifiSwitched = false;
            const QString key = Quellmar::enumToString(m_previousWifiState);
            LOGD << "Restoring WiFi state to " << key;
            if (!manager->setStateTemporary(m_previousWifiState))
                LOGW << "Did not restore WiFi state to " << key;
        }
    } else {
        LOGE << "WifiManager is null";
    }
    // Removed only if it is still in the scene it was added to; QGraphicsScene complains about an
    // item that belongs to another scene.
    if (m_ui && m_scene && m_ui->scene() == m_scene)
        m_scene->removeItem(m_ui);
    if (m_videoThread)
        stopVideoChannel();
    if (m_client)
        m_client->disconnectFromHost();
}

// Each handler fills the response and returns true, or sets the error text and returns false. The
// client must exist, so this runs after it is made in activated().
void PalvekWorkflow::registerCommands()
{
    m_client->addCommand(QStringLiteral("GetExamType"), this, &PalvekWorkflow::handleGetExamType);
    m_client->addCommand(QStringLiteral("SetExamType"), this, &PalvekWorkflow::handleSetExamType);
    m_client->addCommand(QStringLiteral("SetDisplay"), this, &PalvekWorkflow::handleSetDisplay);
    m_client->addCommand(QStringLiteral("SetGUID"), this, &PalvekWorkflow::handleSetGUID);
    m_client->addCommand(QStringLiteral("ShowGUID"), this, &PalvekWorkflow::handleShowGUID);
    m_client->addCommand(QStringLiteral("GetUploadUrls"), this, &PalvekWorkflow::handleGetUploadUrls);
    m_client->addCommand(QStringLiteral("SetFontSize"), this, &PalvekWorkflow::handleSetFontSize);
}

// The app's commands.

bool PalvekWorkflow::handleGetExamType(const QJsonObject& /*request*/, QJsonObject& response, QString& /*error*/)
{
    Settings* settings = Settings::Instance();
    response.insert(QStringLiteral("current"), settings->getExamTypeName());
    // Without the setting object the reply still succeeds, with "current" but no "options".
    if (ExamTypeSetting* examTypes = settings->getExamTypeSetting())
        response.insert(QStringLiteral("options"), QJsonArray::fromStringList(examTypes->getOptionsAsStringList()));
    return true;
}

bool PalvekWorkflow::handleSetExamType(const QJsonObject& request, QJsonObject& response, QString& error)
{
    // A value that is not a string becomes empty here and is reported as missing.
    const QString value = request.value(QLatin1String("value")).toString();
    if (value.isEmpty()) {
        error = QStringLiteral("Missing 'value' parameter");
        return false;
    }
    if (Settings::Instance()->setExamType(value) != Settings::SUCCESS) {
        error = QStringLiteral("Failed to set exam type to '%1', invalid argument").arg(value);
        return false;
    }
    response.insert(QStringLiteral("value"), value);
    return true;
}

bool PalvekWorkflow::handleSetDisplay(const QJsonObject& request, QJsonObject& response, QString& error)
{
    const QJsonValue fields = request.value(QLatin1String("fields"));
    if (!fields.isArray()) {
        error = QStringLiteral("Missing or invalid 'fields' array");
        return false;
    }
    const QJsonArray elements = fields.toArray();
    if (elements.size() > c_MaxDisplayFields) {
        error = QStringLiteral("Too many 'fields': %1, at most %2").arg(elements.size()).arg(c_MaxDisplayFields);
        return false;
    }
    // All elements are checked before any row is built, so a refused request leaves the display as
    // it was. An element that is not an object counts as an empty one here and is skipped by the
    // second loop.
    for (const QJsonValue& element : elements) {
        const QJsonObject object = element.toObject();
        if (object.size() > c_MaxDisplayMembers) {
            error = QStringLiteral("A field of 'fields' has %1 members, at most %2")
                        .arg(object.size())
                        .arg(c_MaxDisplayMembers);
            return false;
        }
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            if (member.key().size() > c_MaxDisplayChars || member.value().toString().size() > c_MaxDisplayChars ||
                member.value().isArray() || member.value().isObject()) {
                error = QStringLiteral("A field of 'fields' is not a label and a text of at most %1 characters")
                            .arg(c_MaxDisplayChars);
                return false;
            }
        }
    }
    // Each object gives one row, made from its first member, while the echo keeps the whole
    // object. For example {"b":"2","a":"1"} shows the row "a", "1" and is echoed with both
    // members.
    QList<QPair<QString, QString>> rows;
    QJsonArray echo;
    for (const QJsonValue& element : elements) {
        if (!element.isObject() || element.toObject().isEmpty())
            continue;
        const QJsonObject object = element.toObject();
        // QJsonObject keeps its keys in ascending order: the first is the label.
        rows << qMakePair(object.constBegin().key(), object.constBegin().value().toString());
        echo.append(object);
    }
    response.insert(QStringLiteral("fields"), echo);
    emit updateDisplayText(rows);
    return true;
}

bool PalvekWorkflow::handleSetGUID(const QJsonObject& request, QJsonObject& response, QString& error)
{
    // A missing or malformed GUID is refused and the GUID stays: it goes
    // into the metadata of every recording of the exam.
    const QJsonValue value = request.value(QLatin1String("value"));
    if (!value.isString()) {
        error = QStringLiteral("Missing or invalid 'value' parameter");
        return false;
    }
    const QString guid = value.toString();
    if (!isValidGuid(guid)) {
        error = QStringLiteral("Invalid GUID");
        return false;
    }
    // This changes the setting, not m_guid: the notices of a recording already running keep the
    // GUID read at its start.
    if (Settings::Instance()->set(SettingName::GUID, QVariant(guid), false) != Settings::SUCCESS) {
        error = QStringLiteral("Failed to set GUID");
        return false;
    }
    response.insert(QStringLiteral("value"), guid);
    return true;
}

bool PalvekWorkflow::handleShowGUID(const QJsonObject& request, QJsonObject& response, QString& error)
{
    if (!request.contains(QLatin1String("value"))) {
        error = QStringLiteral("Missing 'value' parameter");
        return false;
    }
    if (!m_ui) {
        error = QStringLiteral("UI not initialized");
        return false;
    }
    // Anything but a JSON boolean counts as false, even the string "true"; the reply carries the
    // value that was applied.
    const bool visible = request.value(QLatin1String("value")).toBool(false);
    m_ui->showGuid(visible);
    response.insert(QStringLiteral("value"), visible);
    return true;
}

bool PalvekWorkflow::handleGetUploadUrls(const QJsonObject& request, QJsonObject& response, QString& error)
{
    if (!request.contains(QLatin1String("files"))) {
        error = QStringLiteral("Missing 'files' parameter");
        return false;
    }
    // Something other than an array becomes an empty one and is refused below.
    const QJsonArray files = request.value(QLatin1String("files")).toArray();
    if (files.isEmpty()) {
        error = QStringLiteral("Empty 'files' array");
        return false;
    }
    const QString serial = UbootEnv::getVar(QStringLiteral("serial"), QStringLiteral("generic"));
    QJsonArray urls;
    QJsonArray missing;
    int unsignedFiles = 0;
    // Every element ends up in exactly one of the two lists, so one bad file does not cost the
    // others their addresses.
    for (const QJsonValue& element : files) {
        const QJsonObject file = element.toObject();
        const QString name = file.value(QLatin1String("file")).toString();
        const QString md5 = file.value(QLatin1String("md5")).toString();
        // Addresses only for the unit's own complete recordings.
        if (!PalvekRecordings::isPlainName(name) || md5.isEmpty() || !m_recordings->isOffered(name)) {
            missing.append(name);
            continue;
        }
        // The serial is the folder and the name is the file: with the fallback serial, "a.mp4"
        // gets the key "generic/a.mp4". recordingMessage() sends the same serial as
        // "customerBucket", so the two have to change together.
        const QString key = QStringLiteral("%1/%2").arg(serial, name);
        const QString url = m_urlMaker ? m_urlMaker(key, md5, c_UrlExpirySeconds) : QString();
        // An empty address is no address: the app's upload to it fails
        // after it was told all was well, so such a file is reported
        // missing as one that is not offered.
        if (url.isEmpty()) {
            LOGW << "No upload address could be made for " << name;
            missing.append(name);
            ++unsignedFiles;
            continue;
        }
        urls.append(QJsonObject{{"file", name}, {"url", url}});
    }
    // Fails only if no address was made and at least one offered file was refused one. If both of
    // two files are simply not offered, the reply succeeds with empty "urls" and both names in
    // "missing".
    if (urls.isEmpty() && unsignedFiles > 0) {
        error = QStringLiteral("No upload address could be made");
        return false;
    }
    response.insert(QStringLiteral("urls"), urls);
    if (!missing.isEmpty())
        response.insert(QStringLiteral("missing"), missing);
    response.insert(QStringLiteral("expiry"), qint64(c_UrlExpirySeconds));
    return true;
}

bool PalvekWorkflow::handleSetFontSize(const QJsonObject& request, QJsonObject& response, QString& error)
{
    const QJsonValue value = request.value(QLatin1String("value"));
    if (!value.isDouble()) {
        error = QStringLiteral("Missing or invalid 'value' parameter");
        return false;
    }
    const double number = value.toDouble();
    // A number that is not whole or does not fit an int stays 0, and the setting then accepts or
    // refuses that. So 14.0 gives 14, while 14.5 and 1e10 give 0.
    int size = 0;
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined.
    if (std::isfinite(number) && std::floor(number) == number && number >= std::numeric_limits<int>::min() &&
        number <= std::numeric_limits<int>::max())
        size = int(number);
    if (Settings::Instance()->set(SettingName::PalvekUIFontPixelSize, size, false) != Settings::SUCCESS) {
        error = QStringLiteral("Failed to set font pixel size to %1").arg(size);
        return false;
    }
    response.insert(QStringLiteral("value"), size);
    return true;
}

// The app's answers to the scanner's notices.

void PalvekWorkflow::handleClientAck(const QString& /*command*/)
{
    emit notifyAck();
}

void PalvekWorkflow::handleClientErr(const QString& command, const QString& msg)
{
    LOGE << "Phone error for '" << command << "': " << msg;
    // Without a text from the phone the command's name is shown, as in "Error: RecDone".
    emit notifyProtocolError(msg.isEmpty() ? QStringLiteral("Error: %1").arg(command) : msg);
}

// Recording notices.

QJsonObject PalvekWorkflow::recordingMessage(const QString& command) const
{
    // Describes the recording in m_recordingPath with the GUID taken at its start, so it must be
    // called before handleAiRecordingDone() clears them. Only the file name is sent, not its
    // directory.
    QJsonObject message{{"cmd", command},
                        {"guid", m_guid},
                        {"filename", QFileInfo(m_recordingPath).fileName()},
                        {"customerBucket", UbootEnv::getVar(QStringLiteral("serial"), QStringLiteral("generic"))}};
    return message;
}

void PalvekWorkflow::handleAiRecordingStarted(const QString& filename)
{
    // Two paths are kept because they end at different times: this one when RecDone is made, the
    // other when the file is complete, which for a good recording is after its tags are written.
    m_recordingPath = filename;
    m_inProgressPath = filename;
    // Marked before the phone hears the name, so that the file is already held back if the phone
    // asks for it at once.
    m_recordings->markInProgress(filename);
    QString guid;
    if (Settings::Instance()->get(SettingName::GUID, guid))
        m_guid = guid;
    else
        LOGE << "Failed to get GUID setting";
    sendRecStarted();
}

void PalvekWorkflow::sendRecStarted()
{
    // Also called on each connect of the command channel, so a recording still running is
    // announced again after a loss; between recordings the path is empty and nothing is sent.
    if (m_recordingPath.isEmpty() || !m_client)
        return;
    m_client->sendMessage(recordingMessage(QStringLiteral("RecStarted")));
}

void PalvekWorkflow::handleAiRecordingDone(const QString& errMsg)
{
    // A failed recording gets no tags: it is as complete as it will be.
    if (!errMsg.isEmpty() && !m_inProgressPath.isEmpty()) {
        m_recordings->markComplete(m_inProgressPath);
        m_inProgressPath.clear();
    }
    // The path is set by handleAiRecordingStarted(), so this also catches a recording that was
    // already running at activation.
    if (m_recordingPath.isEmpty()) {
        LOGW << "RecDone without prior RecStarted, ignoring";
        return;
    }
    QJsonObject message = recordingMessage(QStringLiteral("RecDone"));
    if (!errMsg.isEmpty())
        message.insert(QStringLiteral("error"), errMsg);
    if (m_recording)
        message.insert(QStringLiteral("availableMem"), double(m_recording->getAvailableAiSpace()));
    if (m_client && m_client->isConnected())
        m_client->sendMessage(message);
    else
        m_pendingRecDone << message; // sent when the channel is back
    // Cleared once the message holds its own copy, so that a later connect does not announce the
    // finished recording as started.
    m_recordingPath.clear();
    m_guid.clear();
}

void PalvekWorkflow::handleRecordingTagsWritten(const QString& path, bool /*ok*/)
{
    // The result of the tag writing is not looked at: the file will not change further either way,
    // so it counts as complete.
    m_recordings->markComplete(path);
    // The next recording may have started before these tags were written; its path must then stay.
    if (path == m_inProgressPath)
        m_inProgressPath.clear();
}

void PalvekWorkflow::sendPendingRecDone()
{
    // The connection is tested before each message, since sending one may reveal a loss. What is
    // left stays queued in order for the next connect.
    while (!m_pendingRecDone.isEmpty() && m_client && m_client->isConnected())
        m_client->sendMessage(m_pendingRecDone.takeFirst());
}

// The reconnect cycle.

QString PalvekWorkflow::connectedText() const
{
    WifiManager* manager = wifi();
    const QString ssid = manager ? manager->getConnectedBssid().getSsid() : QString();
    // Without a manager or a network name the display gets a plain word instead of an empty text.
    return ssid.isEmpty() ? QStringLiteral("Connected") : ssid;
}

// Begins a cycle or raises a quiet one to an announced one. With announceLoss false only the timer
// runs; with true the command channel is closed and the display told, once per cycle. So a failed
// video connect followed by a real loss announces that loss, and further losses return at the
// first test.
void PalvekWorkflow::startReconnect(bool announceLoss)
{
    if (m_reconnecting && (m_lossAnnounced || !announceLoss))
        return;
    // Both flags are set before the client is closed: its disconnected signal may come back into
    // this method, which then returns at once.
    m_reconnecting = true;
    if (announceLoss) {
        m_lossAnnounced = true;
        if (m_client)
            m_client->disconnectFromHost();
        emit notifyDisconnected();
    }
    // A running timer is left alone, because restarting it on each new loss would keep pushing the
    // next attempt back.
    if (m_reconnectTimer && !m_reconnectTimer->isActive())
        m_reconnectTimer->start();
}

void PalvekWorkflow::finishReconnect()
{
    m_reconnectTimer->stop();
    m_reconnecting = false;
    m_lossAnnounced = false;
    LOGD << "Palvek reconnected successfully";
    // Lifts the restriction that handleWifiLost() put on the networks, now that the phone is
    // reached again.
    if (WifiManager* manager = wifi())
        manager->enableAllNetworks();
    emit notifyConnected(connectedText());
}

void PalvekWorkflow::handleClientConnected()
{
    LOGD << "Palvek command client connected";
    // In a cycle the channel that comes back second ends it; outside one, the command channel
    // alone is enough to report a connection.
    if (m_reconnecting) {
        if (m_videoConnected || !m_videoClient)
            finishReconnect();
        else
            emit notifyError(QStringLiteral("Video channel reconnecting..."));
    } else {
        emit notifyConnected(connectedText());
    }
    // Finished recordings go out before the running one, so the phone gets the notices in the
    // order of the recordings.
    sendPendingRecDone();
    sendRecStarted();
}

void PalvekWorkflow::handleVideoClientConnected()
{
    // Recorded even if the command channel is still down: handleClientConnected() reads it later
    // to decide whether the cycle is over.
    m_videoConnected = true;
    if (m_closing || !m_client || !m_client->isConnected())
        return;
    if (m_reconnecting)
        finishReconnect();
    else
        emit notifyConnected(connectedText());
}

void PalvekWorkflow::handleClientDisconnected()
{
    // While closing, the drop is wanted and must not be repaired.
    if (m_closing)
        return;
    LOGW << "Palvek command client disconnected";
    startReconnect();
}

void PalvekWorkflow::handleVideoClientDisconnected()
{
    // Must be false before the next timer tick, which reconnects the video channel only while this
    // is not set.
    m_videoConnected = false;
    if (m_closing)
        return;
    LOGW << "Palvek video client disconnected";
    startReconnect();
}

void PalvekWorkflow::handleClientError(const QString& msg)
{
    // During a cycle each failed attempt may raise an error; those are dropped here, as the timer
    // tries again anyway.
    if (m_reconnecting || m_closing)
        return;
    LOGE << "Palvek command client error: " << msg;
    emit notifyError(msg);
}

void PalvekWorkflow::handleVideoClientError(const QString& msg)
{
    if (m_reconnecting || m_closing)
        return;
    LOGE << "Palvek video client error: " << msg;
    emit notifyError(msg);
    // A video connect that failed leaves no connection to lose: it is
    // retried with the cycle, without closing the command channel.
    if (!m_videoConnected)
        startReconnect(false);
}

// Called by the timer until the cycle ends, and directly by handleWifiReconnected(). It only
// begins the attempts; success arrives through the two connected handlers.
void PalvekWorkflow::handleReconnectTimer()
{
    WifiManager* manager = wifi();
    const QString ssid = manager ? manager->getConnectedBssid().getSsid() : QString();
    if (ssid.isEmpty()) {
        // A skip is logged when its reason changes, not on each tick. Ticks that find no WiFi
        // twice, then network A twice, then B log three lines.
        if (m_reconnectSkip != ReconnectSkip::NoWifi)
            LOGD << "WiFi not connected, skipping TCP reconnect attempt";
        m_reconnectSkip = ReconnectSkip::NoWifi;
        return;
    }
    if (ssid != m_phoneSsid) {
        if (!(m_reconnectSkip == ReconnectSkip::OtherNetwork && m_skippedSsid == ssid))
            LOGD << "Connected to " << ssid << ", not phone (" << m_phoneSsid << "), skipping TCP reconnect";
        m_reconnectSkip = ReconnectSkip::OtherNetwork;
        m_skippedSsid = ssid;
        return;
    }
    // Forgets the last reason, so the next skip is logged even if it is the same one.
    m_reconnectSkip = ReconnectSkip::None;
    LOGD << "Attempting TCP reconnect...";
    // Only what is down is tried again: connecting a connected command
    // channel would announce it twice, and the video channel's reconnect
    // drops a working connection.
    if (m_client && !m_client->isConnected())
        m_client->connectToHost();
    // The client lives on the video thread, so the call is queued to run there instead of touching
    // its socket from this one.
    if (m_videoClient && !m_videoConnected)
        QMetaObject::invokeMethod(m_videoClient, "reconnect", Qt::QueuedConnection);
}

void PalvekWorkflow::handleWifiLost(WifiBss /*bssid*/)
{
    if (m_closing)
        return;
    LOGW << "WiFi connection lost";
    startReconnect();
    if (!m_phoneSsid.isEmpty()) {
        if (WifiManager* manager = wifi()) {
            LOGD << "Restricting WiFi to phone network " << m_phoneSsid;
            // Keeps the WiFi from settling on another known network, where handleReconnectTimer()
            // would skip every attempt. finishReconnect() or deactivated() lifts it.
            manager->restrictToNetwork(m_phoneSsid);
        }
    }
}

void PalvekWorkflow::handleWifiReconnected(WifiBss bssid)
{
    // Outside a cycle nothing is down, so a new WiFi connection needs no action.
    if (!m_reconnecting || m_closing)
        return;
    if (bssid.getSsid() == m_phoneSsid) {
        LOGD << "WiFi reconnected to phone, attempting TCP reconnect";
        // Tries at once instead of waiting for the next tick; the timer keeps running in case this
        // attempt fails.
        handleReconnectTimer();
        return;
    }
    LOGD << "WiFi reconnected to " << bssid.getSsid() << ", not phone (" << m_phoneSsid
         << "), re-selecting phone network";
    if (!m_phoneSsid.isEmpty())
        if (WifiManager* manager = wifi())
            manager->restrictToNetwork(m_phoneSsid);
}
