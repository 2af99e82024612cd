// Downloads a software update in the background and reports while one
// runs. Today no download is ever started: the downloader only carries the
// signal the main window follows to refuse a power-off during a download.
#pragma once

#include <QObject>

class UpdateDownloader : public QObject {
    Q_OBJECT

public:
    explicit UpdateDownloader(QObject* parent = nullptr);

    bool isDownloading() const { return m_Downloading; }

signals:
    // True when a download starts, false when it ends.
    void notifyDownloadStateChanged(bool active);

protected:
    void setDownloading(bool active);

private:
    bool m_Downloading = false;
};
