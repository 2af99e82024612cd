// The main window singleton and service locator. This holds what the
// process entry needs today: the window, its style sheet and the orderly
// shutdown entry; the subsystems it builds are added as they are written.
#pragma once

#include "core/Singleton.h"

#include <QMainWindow>

#include <memory>

class SecretsDecrypter;
class ShellCatalogues;

class MainWindow : public QMainWindow, public quellmar::Singleton<MainWindow> {
    Q_OBJECT

public:
    // Instance(); main destroys it with setInstance(nullptr) after the event
    // loop ends.

    ~MainWindow() override;

    QString getModelStyleSheet() const;

public slots:
    void shutdown();

private:
    friend class quellmar::Singleton<MainWindow>;
    static MainWindow* createInstance();
    // The subsystems that ask for the window are built once Instance()
    // returns it.
    void finishInstance() { finalize(); }

    explicit MainWindow(QWidget* parent = nullptr);
    void finalize();

    // Lives as long as a decryption it started can run.
    std::unique_ptr<SecretsDecrypter> m_SecretsDecrypter;
    std::unique_ptr<ShellCatalogues> m_Catalogues;
};
