// The floor of the start-up benchmark: a bare Qt Widgets program that
// shows a 1024 x 768 window and says so once the window has been painted;
// with --raster its window is a raster surface, as quellmar's are.
#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_Told)
            return;
        m_Told = true;
        std::printf("shown\n");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    bool m_Told = false;
};

} // namespace

int main(int argc, char* argv[])
{
    // --raster: a raster window, without Qt's GL set-up, as quellmar's are.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--raster") == 0)
            QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    Window window;
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
