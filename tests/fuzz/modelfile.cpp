// A model file as the AI loader reads it: the input is the file, which the
// model check takes or refuses before Arm NN's parser sees a byte of it.
// What the check takes is then parsed and built for the reference backend
// as on the device, so a file that the check lets through and the engine
// cannot take (a crash, an abort on one of its assertions, gigabytes) is a
// finding of the check.
#include "armnnbackend/ArmNnBackend.h"
#include "armnnbackend/ModelCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static coral::ArmNnBackend backend;
    if (!backend.isValid())
        std::abort();
    QString reason;
    const bool taken =
        coral::checkModel(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)), &reason);
    if (taken != reason.isEmpty())
        std::abort(); // a refusal has its reason, a file taken none
    if (!taken)
        return 0; // the loader refuses it by the same check, before it reads further
    // The loader reads the file anew (and reads up to the size limit, which
    // alone costs the sanitizers a few milliseconds: only what the check
    // takes goes that way).
    static const int fd = ::memfd_create("fuzz-model", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    QString error;
    const std::unique_ptr<coral::InferenceModel> model = backend.loadModel(path, &error);
    if (model)
        (void)backend.buildInterpreter(*model, &error);
    return 0;
}
