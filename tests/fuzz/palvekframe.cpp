// The phone's frames: a receive buffer taken apart frame by frame as the
// command and video channels do, each payload parsed as their JSON, and a
// reply made and framed again.
#include "palvek/PalvekFrame.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), int(size));
    for (int frames = 0; frames < 64; ++frames) {
        QByteArray payload;
        quint32 badLength = 0;
        const PalvekFrame::Next next = PalvekFrame::takePayload(buffer, payload, badLength);
        if (next == PalvekFrame::Next::BadLength &&
            (badLength >= PalvekFrame::c_MinLength && badLength <= PalvekFrame::c_MaxLength))
            std::abort(); // a length in range is never refused
        if (next != PalvekFrame::Next::Payload)
            break;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        if (!document.isObject())
            continue;
        const QJsonObject request = document.object();
        const QString command = request.value(QLatin1String("cmd")).toString();
        const QByteArray reply = PalvekFrame::encode(
            PalvekFrame::commandReply(command, !command.isEmpty(), request, QStringLiteral("refused")));
        if (reply.size() < 4 || PalvekFrame::peekLength(reply) != quint32(reply.size()))
            std::abort();
    }
    return 0;
}
