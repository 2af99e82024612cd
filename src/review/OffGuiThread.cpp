/*
 * Runs the work on its own thread while the caller waits, first by yielding for up to 10 ms, then
 * in a local event loop that polls the done flag and may raise a progress dialog.
 */
#include "review/OffGuiThread.h"

#include "dialogs/BaseProgressDialog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// One frame of the 30 Hz screen: a wait that takes longer shows that it
// goes on.
constexpr qint64 c_ShowProgressAfterMs = 33;
// Work of 25 ms ends the loop at a later tick with no dialog; work of 60 ms gets one at the first
// tick past 33 ms.
constexpr int c_LookIntervalMs = 10;

} // namespace

void runOffGuiThread(const std::function<void()>& work, QWidget* window, const QString& title,
                     const std::function<QString()>& status)
{
    std::atomic<bool> done{false};
    std::thread worker([&work, &done] {
        work();
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // Most work is done in a moment: no loop for it.
    while (!done && waited.elapsed() < c_LookIntervalMs)
        std::this_thread::yield();
    if (!done) {
        QPointer<BaseProgressDialog> progress;
        QEventLoop loop;
        QTimer look;
        look.setInterval(c_LookIntervalMs);
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (done) {
                loop.quit();
                return;
            }
            if (!progress && waited.elapsed() >= c_ShowProgressAfterMs) {
                progress = new BaseProgressDialog(title, QString(), window);
                progress->setAttribute(Qt::WA_DeleteOnClose);
                progress->show();
            }
            if (progress && status)
                progress->updateMessage(status());
        });
        look.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (progress)
            progress->close();
    }
    // The flag says only that work() has returned. The thread refers to locals here, so it must
    // have ended before they go.
    worker.join();
}
