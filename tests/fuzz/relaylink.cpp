// What the Bluetooth relay reads from its links: the tag reader's stream
// (tags a line each) and the phone's bytes when the relay runs both ways.
// The input is a list of records, a kind byte and for bytes a length byte
// and the bytes:
//   0 the reader sends bytes     1 the phone sends bytes
//   2 both ways on / off         3 the phone goes, 4 a phone comes
// The phone gets every byte of the reader while it is there, the reader
// the phone's only while the relay runs both ways; each tag taken is a
// line of the reader's without its end, no NUL, blank or carriage return
// around it (and no longer in characters than the limit and the bytes that
// ended it), and the tag setting holds the last; the relay never keeps
// more than its limit of a line that has not ended.
#include "TestRoot.h"

#include "connectivity/BluetoothRelayService.h"
#include "settings/Settings.h"
#include "settings/StringSettingsObject.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// One end of a serial link, as the relay's RFCOMM sockets behave: writes
// land whole, a dropped link says disconnected once.
class Link : public RelayLink {
public:
    QBluetoothSocket::SocketState state() const override { return m_State; }
    qint64 write(const QByteArray& bytes) override
    {
        if (m_State != QBluetoothSocket::ConnectedState)
            return -1;
        written.append(bytes);
        return bytes.size();
    }
    void connectToService(const QBluetoothAddress&, const QBluetoothUuid&) override
    {
        m_State = QBluetoothSocket::ServiceLookupState;
    }
    void disconnectFromService() override { drop(); }
    void abort() override { drop(); }
    QString peerName() const override { return QStringLiteral("Wand"); }
    QBluetoothAddress peerAddress() const override { return QBluetoothAddress(QStringLiteral("00:11:22:33:44:55")); }

    void feed(const QByteArray& bytes) { emit dataReceived(bytes); }
    void drop()
    {
        const bool wasOpen = m_State == QBluetoothSocket::ConnectedState;
        m_State = QBluetoothSocket::UnconnectedState;
        if (wasOpen)
            emit disconnected();
    }

    QByteArray written;

private:
    QBluetoothSocket::SocketState m_State = QBluetoothSocket::ConnectedState;
};

struct Registry {
    Registry()
        : settings(Settings::Environment())
    {
        for (const char* name : {"BluetoothTag", "RelayUpstreamAddress", "RelayUpstreamName"})
            settings.addSetting(new StringSettingsObject(QString::fromLatin1(name), QString(), 0,
                                                         SettingsObject::TRACKED_BY_NONE, SettingsObject::META_NEVER));
        Settings::setInstance(&settings);
    }
    TestRoot root;
    Settings settings;
};

void fail(const char* what, const QByteArray& detail = QByteArray())
{
    std::fprintf(stderr, "%s %s\n", what, detail.toHex().constData());
    std::abort();
}

constexpr int c_MaxRecords = 256;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    new Registry;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    Settings::Instance()->getSetting(QStringLiteral("BluetoothTag"))->set(QString());
    // The links outlive the relay that holds them.
    Link reader;
    std::vector<std::unique_ptr<Link>> phones;
    phones.push_back(std::make_unique<Link>());
    BluetoothRelayService relay(nullptr);
    relay.setUpstreamLink(&reader);
    relay.handleNewDownstream(phones.back().get());
    QStringList tags;
    relay.setTagNotifier([&tags](const QString& text) { tags << text; });

    QByteArray toPhone; // what the phone there now should have had
    QByteArray toReader;
    int pos = 0;
    for (int records = 0; pos < input.size() && records < c_MaxRecords; ++records) {
        const int kind = quint8(input.at(pos++)) % 5;
        Link& phone = *phones.back();
        if (kind <= 1) {
            const int length = pos < input.size() ? quint8(input.at(pos++)) : 0;
            const QByteArray bytes = input.mid(pos, length);
            pos += bytes.size();
            const int before = tags.size();
            if (kind == 0) {
                reader.feed(bytes);
                if (phone.state() == QBluetoothSocket::ConnectedState)
                    toPhone += bytes;
                for (int i = before; i < tags.size(); ++i) {
                    const QString& tag = tags.at(i);
                    if (tag.isEmpty() || tag != tag.trimmed() || tag.contains(QLatin1Char('\n')) ||
                        tag.contains(QChar(0)) || tag.size() > BluetoothRelayService::c_LineBufferLimit + length)
                        fail("a tag that is no line:", tag.toUtf8());
                }
                if (relay.upstreamLineBuffer().size() > BluetoothRelayService::c_LineBufferLimit)
                    fail("the unended line outgrew its limit");
            } else {
                phone.feed(bytes);
                if (relay.isBidirectional() && phone.state() == QBluetoothSocket::ConnectedState)
                    toReader += bytes;
            }
        } else if (kind == 2) {
            relay.setBidirectional(!relay.isBidirectional());
        } else if (kind == 3) {
            phone.drop();
        } else if (phones.size() < 8) {
            if (phone.written != toPhone)
                fail("the phone did not get the reader's bytes as they came:", phone.written);
            toPhone.clear();
            phones.push_back(std::make_unique<Link>());
            relay.handleNewDownstream(phones.back().get());
        }
    }
    if (phones.back()->written != toPhone)
        fail("the phone did not get the reader's bytes as they came:", phones.back()->written);
    if (reader.written != toReader)
        fail("the reader got other bytes than the phone's:", reader.written);
    const QString setting = Settings::Instance()->get(QStringLiteral("BluetoothTag")).toString();
    if (setting != (tags.isEmpty() ? QString() : tags.last()))
        fail("the tag setting is not the last tag:", setting.toUtf8());
    relay.shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
