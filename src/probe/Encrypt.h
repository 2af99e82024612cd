// The probe scripts' package (quellmar::c_ProbeScriptPackage), enciphered
// with openssl (AES-256-CTR, PBKDF2). At start-up it is deciphered and
// unpacked into a private directory (mode 0700, made with mkdtemp from
// quellmar::c_PrivateScriptDirTemplate) that the script directory
// (quellmar::c_ProbeScriptDir) links to; the
// clear archive is removed as soon as it is unpacked. The passphrase comes
// from the secrets file and reaches openssl on its standard input only.
#pragma once

#include <QString>

class Encrypt {
public:
    // openssl and tar each get this long before they are stopped.
    static constexpr int c_ToolTimeoutMs = 30000;

    explicit Encrypt(int toolTimeoutMs = c_ToolTimeoutMs);
    ~Encrypt();
    Encrypt(const Encrypt&) = delete;
    Encrypt& operator=(const Encrypt&) = delete;

    bool getLuaReady() const { return m_Ready; }

    // Deciphers and unpacks the package into a new private directory.
    bool decryptLua();
    // false: links the script directory to the private one; true: removes the
    // link and the directory.
    bool linkLua(bool remove);

    // The script directory as the file system sees it (below the root).
    static QString scriptDir();
    static QString packagePath();

    static const char* const c_Package; // quellmar::c_ProbeScriptPackage
    static const char* const c_ScriptDir; // quellmar::c_ProbeScriptDir

private:
    bool runTool(const QString& program, const QStringList& arguments, const QByteArray& input);

    bool m_Ready = false;
    int m_ToolTimeoutMs;
    QString m_PrivateDir; // the unpacked scripts; empty until made
};
