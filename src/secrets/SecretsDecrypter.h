// What the secrets provider needs of an AES engine to decipher the secrets
// file. The provider sits below the IP controller that owns the engine, so
// the shell hands it an implementation over the host block.
#pragma once

#include <QByteArray>

#include <functional>

class SecretsDecrypter {
public:
    using Done = std::function<void(bool success, const QByteArray& plain)>;

    virtual ~SecretsDecrypter() = default;

    // False when there is no engine to run the job on.
    virtual bool isAvailable() const = 0;
    // Starts one job off the calling thread. done is attached before the job
    // can end and is called exactly once, on the job's own thread, so that
    // a caller blocked on the GUI thread still gets the result.
    virtual void start(const QByteArray& cipher, Done done) = 0;
};
