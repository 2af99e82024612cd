// RTSP requests from a viewer on the hotspot: each line of the input taken
// as a request line and as a Transport header, as the server parses them.
#include "connectivity/rtsp/RtspClient.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        RtspClient::RequestData request;
        if (RtspClient::parseRequestLine(line, request) && request.method.isEmpty())
            std::abort();
        RtspClient::TransportData transport;
        if (RtspClient::parseTransportHeader(line, transport) &&
            (transport.clientRtpPort < 0 || transport.clientRtpPort > 65535 || transport.clientRtcpPort < 0 ||
             transport.clientRtcpPort > 65535))
            std::abort();
    }
    return 0;
}
