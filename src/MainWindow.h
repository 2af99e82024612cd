// The main window singleton and service locator. This holds what the
// process entry needs today: the window, its style sheet and the orderly
// shutdown entry; the subsystems it builds are added as they are written.
#pragma once

#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static MainWindow* Instance();
    // Deletes the instance; main calls it after the event loop ends.
    static void destroyInstance();

    QString getModelStyleSheet() const;

public slots:
    void shutdown();

private:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    void finalize();

    static MainWindow* m_Instance;
};
