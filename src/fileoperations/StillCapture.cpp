/*
 * Takes one still in a fixed order: the folder is settled first, then the file name, then the
 * frame is converted, and StillImageWriter encodes and stores the image. The first step that fails
 * ends the run with its text in Result::failure, so saved and path are set only after the write
 * reported no error.
 */
#include "fileoperations/StillCapture.h"

#include "core/Log.h"
#include "fileoperations/MediaNames.h"
#include "fileoperations/StillImageWriter.h"
#include "fileoperations/UsbUtil.h"
#include "gstreamer/BaseGstPipeline.h"
#include "settings/Settings.h"

#include <QImage>

StillCapture::StillCapture(Sources sources, QString authors)
    : m_sources(std::move(sources))
    , m_authors(std::move(authors))
{
}

StillCapture::Result StillCapture::take(QString fileName) const
{
    Result result;
    QString directory;
    if (m_saveToUsb) {
        directory = UsbUtil::getUsbUserDirPath(&result.failure);
        if (directory.isNull())
            return result;
    } else {
        directory = m_sources.recordingDirectory();
        if (directory.isNull()) {
            result.failure = QStringLiteral("Could not find user home directory");
            return result;
        }
    }
    // A given name is used as it stands; only the default name is built from the folder, which
    // must be available in either case.
    if (fileName.isNull())
        fileName = quellmar::freeMediaPath(directory, m_format);

    QVector<uint32_t> scratch;
    QImage image;
    // Without a mapped frame the image stays null and ends in the same failure below.
    if (const uint8_t* frame = m_sources.frame())
        image = m_nv12.convert(frame, BaseGstPipeline::c_Width, BaseGstPipeline::c_Height, scratch);
    else
        LOGE << "Framebuffer " << Quellmar::enumToString(Quellmar::NV12_FB) << " is not mapped!";
    if (image.isNull()) {
        LOGE << "Failed to grab the frame buffer content!";
        result.failure = QStringLiteral("Failed to grab the frame buffer content!");
        return result;
    }

    const auto texts = [this] {
        return StillImageWriter::Texts{Settings::Instance()->getClinicName(), m_authors, m_sources.metadata()};
    };
    result.failure = StillImageWriter::write(image, fileName, m_format, texts,
                                             m_saveToUsb ? QStringLiteral("USB") : QStringLiteral("Internal Storage"));
    if (!result.failure.isEmpty())
        return result;
    result.saved = true;
    result.path = fileName;
    return result;
}
