// The interpreters on the project's test models (run by Arm NN on the CPU)
// and on scripted models for what the files cannot show: the detector's
// scores follow the painted view; the checks of type, shape, quantisation
// and output count, each with its log line; the base's load and build
// failures; the encoder's and the heads' outputs; the ageing head's depth
// input.
#include "LogCapture.h"

#include "armnnbackend/ArmNnBackend.h"
#include "armnnbackend/ModelCheck.h"
#include "coral/CoralFrameSource.h"
#include "coral/CoralInterpreters.h"
#include "coral/ScriptedBackend.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstring>

using coral::ScriptedBackend;
using coral::ScriptedModel;
using coral::TensorType;
using coral::uint8Tensor;

namespace {

// The result contains a '/', which detectorChecks() relies on to tell model files from the bare
// names of scripted models.
QString model(const char* name)
{
    return QStringLiteral(QUELLMAR_CORAL_MODEL_DIR "/") + name;
}

// The sizes must match between the models: 192 encodings of 192 bytes make the pregnancy head's
// block, 64 encodings of 288 bytes the ageing head's.
const char* const c_Detector = "qvm_768_det_384_v15_2026-02-09_q_edgetpu.tflite";
const char* const c_Encoder = "qvm_768_fe_384_v2_2026-02-09_q_edgetpu.tflite";
const char* const c_Head = "qvm_192_192_bp_v2_2026-02-09_edgetpu.tflite";
const char* const c_AgeEncoder = "qvm_384_fe_age_v2_2026-08-21_q_edgetpu.tflite";
const char* const c_AgeHead = "qvm_50_fa_v2_2026-08-21_q_edgetpu.tflite";

// A 384 x 384 view whose five stripes of 76 columns have the given values.
QByteArray stripes(const QVector<int>& values)
{
    QByteArray view(384 * 384, '\0');
    // Five stripes fill columns 0 to 379 and the last four stay 0. The bound of 380 also keeps the
    // index in range: 379 / 76 is 4, while 380 / 76 would be 5.
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 380; ++x)
            view[y * 384 + x] = char(values[x / 76]);
    return view;
}

const uint8_t* bytes(const QByteArray& a)
{
    // The pointer is good only while the array lives and is not modified, so callers keep the view
    // in a named variable.
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Loads, then builds, and returns null if either step fails. Tests of a failing step construct the
// interpreter themselves, since they need the object afterwards.
template <typename T>
std::unique_ptr<T> built(const QString& path, const std::shared_ptr<EdgeTpuContext>& context)
{
    auto interpreter = std::make_unique<T>(path, context);
    if (!interpreter->loadModel() || !interpreter->buildInterpreter())
        return nullptr;
    return interpreter;
}

} // namespace

class TestInterpreters : public QObject {
    Q_OBJECT

    std::shared_ptr<EdgeTpuContext> m_ArmNn;
    // Kept beside its context so that a test can set up models and failures here while the
    // interpreter reaches the same backend through the context.
    std::shared_ptr<ScriptedBackend> m_Scripted;
    std::shared_ptr<EdgeTpuContext> m_ScriptedContext;
    // Scripted models are named by files made here (the base looks for the
    // file before it asks the backend).
    QTemporaryDir m_Dir;

private slots:
    // Runs once before the tests, and a failure here keeps them from running. Both contexts are
    // shared, so a scripted model stays registered after its test; the tests therefore use
    // different names.
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        // Scripted models have relative names such as "small". With the temporary directory as the
        // current one, the placeholder files are created and looked up there.
        QVERIFY(QDir::setCurrent(m_Dir.path()));
        auto backend = std::make_shared<coral::ArmNnBackend>();
        QVERIFY2(backend->isValid(), "the CPU reference backend is not there");
        m_ArmNn = std::make_shared<EdgeTpuContext>(backend);
        m_Scripted = std::make_shared<ScriptedBackend>();
        m_ScriptedContext = std::make_shared<EdgeTpuContext>(m_Scripted);
    }

    void detectorFollowsTheView()
    {
        auto detector = built<CoralDetectorInterpreter>(model(c_Detector), m_ArmNn);
        QVERIFY(detector);
        QCOMPARE(detector->getInputDims(), QSize(384, 384));
        QCOMPARE(detector->getInputBytes(), 384 * 384);
        QSignalSpy results(detector.get(), &CoralDetectorInterpreter::notifyInterpreterResults);
        // A stripe of value v comes out as the score v / 255, in the order of the result's
        // classes: 255 gives 1 for pregnant, 128 gives 0.502 for horn and 51 gives 0.2 for ovary.
        const QByteArray view = stripes({0, 255, 128, 51, 0});
        QVERIFY(detector->invokeInterpreter(bytes(view), size_t(view.size())));
        const CoralDetectorResult& r = detector->getResults();
        QVERIFY(r.isValid());
        QCOMPARE(r.getPregnant(), 1.f);
        QVERIFY(qAbs(r.getHorn() - 128.f / 255) < 1e-6f);
        QVERIFY(qAbs(r.getOvary() - 0.2f) < 1e-6f);
        QCOMPARE(r.getMaxIndex(), CoralDetectorResult::PREGNANT);
        QCOMPARE(int(r.getPregnantByte()), 255);
        // The view was passed as a bare pointer, so no ring frame is attached to the result.
        QVERIFY(r.getFrameBuffer() == nullptr);
        QCOMPARE(results.count(), 1);
        QVERIFY(detector->getLastFillNs() > 0);
    }

    void resultFromTensor()
    {
        // Five bytes with scale 1/256: the worked example; zero point 128
        // makes byte 0 negative; four bytes make an invalid result.
        const uint8_t data[] = {0, 255, 128, 0, 0, 9};
        // A score is (byte - zero point) x scale, here 255 / 256 = 0.99609375. Powers of two in
        // the scale make these floats exact, so they can be compared directly.
        coral::TensorInfo info = uint8Tensor("out", {1, 5}, 1.f / 256, 0);
        CoralDetectorResult r(&info, data);
        QCOMPARE(r.getScores(), (QList<float>{0.f, 0.99609375f, 0.5f, 0.f, 0.f}));
        QCOMPARE(r.getMaxValue(), 0.99609375f);
        QCOMPARE(r.get(CoralDetectorResult::INVALID), -1.f);
        info.zeroPoint = 128;
        // Byte 0 becomes (0 - 128) / 256 = -0.5.
        QCOMPARE(CoralDetectorResult(&info, data).getBackground(), -0.5f);
        // A tensor of the wrong size keeps its raw scores for inspection, but the result is
        // invalid: the named getters give -1 and the byte getter 0. The data has a sixth byte so
        // that size 6 reads inside the array.
        for (int size : {4, 6}) {
            info.shape = {1, size};
            const CoralDetectorResult bad(&info, data);
            QVERIFY(!bad.isValid());
            QCOMPARE(bad.getScores().size(), size);
            QCOMPARE(bad.getPregnant(), -1.f);
            QCOMPARE(int(bad.getPregnantByte()), 0);
            QCOMPARE(bad.getMaxIndex(), CoralDetectorResult::INVALID);
        }
        // Ties go to the lower index.
        QCOMPARE(CoralDetectorResult({0.1f, 0.7f, 0.7f, 0.f, 0.f}).getMaxIndex(), CoralDetectorResult::PREGNANT);
        // A copy keeps the frame's mapping alive.
        auto mapping = QSharedPointer<FrameMapping>::create(-1, nullptr, 0);
        // Watches the mapping without owning it. Once the local pointer is reset and the original
        // result is gone, only the copy can still hold it; a copy that dropped the pointer would
        // leave this one null.
        QWeakPointer<FrameMapping> weak = mapping;
        CoralDetectorResult copy;
        {
            CoralDetectorResult original({0, 0, 0, 0, 0});
            original.setFrame(mapping, nullptr, 786432);
            mapping.reset();
            copy = original;
        }
        QVERIFY(!weak.isNull());
        // 1024 x 768 = 786432, one luminance frame.
        QCOMPARE(copy.getFrameSize(), 786432);
    }

    void detectorChecks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // A path with a '/' runs a model file on the CPU backend. The bare names below select a
        // variant of the scripted model.
        QTest::newRow("two outputs") << model("test_det_two_outputs.tflite") << "Got more than one output tensor";
        QTest::newRow("float output") << "float"
                                      << "Unhandled tensor type: FLOAT32";
        QTest::newRow("no quantisation") << "plain"
                                         << "No quatization";
        QTest::newRow("run fails") << "fails"
                                   << "Failed to invoke interpreter!";
    }

    void detectorChecks()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        std::shared_ptr<EdgeTpuContext> context = m_ArmNn;
        // The variants start from a good detector, one 384 x 384 input and five quantised uint8
        // outputs, and change one property each, so the expected message can come only from that
        // change.
        if (!path.contains('/')) {
            ScriptedModel m;
            m.inputs = {uint8Tensor("image", {1, 384, 384, 1})};
            coral::TensorInfo out = uint8Tensor("scores", {1, 5});
            if (path == "float")
                out.type = TensorType::Float32;
            if (path == "plain")
                out.quantized = false;
            m.outputs = {out};
            // Unlike the other two, this model has a correct output tensor; the run itself reports
            // failure.
            m.failInvoke = path == "fails";
            m_Scripted->setModel(path, m);
            context = m_ScriptedContext;
            // The temporary QFile closes at the end of the statement and leaves an empty file,
            // which is enough for the lookup.
            QFile(path).open(QIODevice::WriteOnly); // the base looks for the file first
        }
        auto detector = built<CoralDetectorInterpreter>(path, context);
        // Loading and building succeed in each row: these faults are found only when the
        // interpreter is run.
        QVERIFY(detector);
        QSignalSpy results(detector.get(), &CoralDetectorInterpreter::notifyInterpreterResults);
        LogCapture log;
        const QByteArray view(384 * 384, '\x40');
        QVERIFY(!detector->invokeInterpreter(bytes(view), size_t(view.size())));
        QVERIFY2(log.contains(message), qPrintable(log.all()));
        // A failed run must leave no usable scores and send no notification, or a listener would
        // act on a frame that was never judged.
        QVERIFY(!detector->getResults().isValid());
        QCOMPARE(results.count(), 0);
        // Only the placeholder made above is removed; a path with a '/' belongs to the model
        // directory.
        if (!path.contains('/'))
            QFile::remove(path);
    }

    // Files that crashed the engine (or made it allocate gigabytes) are
    // refused before it reads them, each with its reason.
    void corruptModelsRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        // The reasons are given without the prefix "model refused: ", which the test adds. They
        // are compared whole, so a change of wording in the checks has to be made here too.
        QTest::newRow("pooling stride 0") << "test_bad_pool_stride.tflite"
                                          << "operator 0: pooling stride 0 x 76 over 384 x 384";
        QTest::newRow("two quantisation scales")
            << "test_bad_scales.tflite"
            << "tensor 0: 2 quantisation scales and 2 zero points, one of each expected";
        // 2147483648 is 2^31, one more than a signed 32-bit integer can hold, so the count has to
        // be computed in a wider type to be reported like this. The limit is 2^20.
        QTest::newRow("huge tensor") << "test_bad_huge_tensor.tflite"
                                     << "tensor 0: 2147483648 elements, at most 1048576 expected";
        QTest::newRow("tensor index") << "test_bad_tensor_index.tflite"
                                      << "operator 0: input names tensor 99 of 3";
        QTest::newRow("buffer index") << "test_bad_buffer_index.tflite"
                                      << "tensor 1: buffer 7 of 1";
        QTest::newRow("add without options") << "test_bad_add_options.tflite"
                                             << "operator 3: adding without its options";
        QTest::newRow("not a flat buffer") << "test_not_a_model.tflite"
                                           << "not a well-formed model file";
        // Not a file of the model directory: the test cuts it from the good detector.
        QTest::newRow("truncated") << "truncated"
                                   << "not a well-formed model file";
    }

    void corruptModelsRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QString path = model(file.toUtf8().constData());
        if (file == "truncated") {
            QFile good(model(c_Detector));
            QVERIFY(good.open(QIODevice::ReadOnly));
            QFile cut(m_Dir.filePath("truncated.tflite"));
            QVERIFY(cut.open(QIODevice::WriteOnly));
            // Only the first 400 bytes are kept. The file object is destroyed at the end of this
            // block, which flushes them to disk before the model is loaded below.
            cut.write(good.readAll().left(400));
            path = cut.fileName();
        }
        QString error;
        // First straight through the backend, where the error text can be compared exactly.
        QVERIFY(!m_ArmNn->backend()->loadModel(path, &error));
        QCOMPARE(error, "model refused: " + reason);
        // Through an interpreter: reported, and nothing is built.
        LogCapture log;
        CoralDetectorInterpreter detector(path, m_ArmNn);
        QVERIFY(!detector.loadModel());
        QVERIFY(log.contains("Failed to load model: " + path));
        QVERIFY2(log.contains("model refused: " + reason), qPrintable(log.all()));
        // A build after a refused load must fail by itself, since the caller may have ignored the
        // first result.
        QVERIFY(!detector.buildInterpreter());
    }

    // The int64 zero points of a model whose bytes lie 4 bytes off an
    // 8-byte boundary (the verifier only aligns within the buffer): refused
    // before one is read.
    void misalignedZeroPointsRefused()
    {
        QFile good(model(c_Detector));
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray bytes = good.readAll();
        QString error;
        // The same bytes pass at their original place, so the refusal further down can only come
        // from the shift.
        QVERIFY2(coral::checkModel(bytes, &error), qPrintable(error));
        QByteArray store(bytes.size() + 16, '\0');
        // Brings the start to 4 modulo 8: an address with remainder 0 is shifted by 4, remainder 4
        // by 0, remainder 5 by 7. The shift is at most 7, which the 16 spare bytes cover.
        const int shift = int((12 - reinterpret_cast<std::uintptr_t>(store.constData()) % 8) % 8);
        std::memcpy(store.data() + shift, bytes.constData(), size_t(bytes.size()));
        // fromRawData() does not copy, which keeps the odd address; a deep copy would get memory
        // with an alignment of its own. The store must therefore outlive this array.
        const QByteArray shifted = QByteArray::fromRawData(store.constData() + shift, bytes.size());
        QCOMPARE(reinterpret_cast<std::uintptr_t>(shifted.constData()) % 8, std::uintptr_t(4));
        QVERIFY(!coral::checkModel(shifted, &error));
        // The number of the tensor is left open, as it depends on which one the check meets first.
        QVERIFY2(error.startsWith("tensor ") && error.endsWith(": zero points not aligned to 8 bytes"),
                 qPrintable(error));
    }

    void loadAndBuildFailures()
    {
        {
            LogCapture log;
            CoralDetectorInterpreter missing(model("no_such_model.tflite"), m_ArmNn);
            QVERIFY(!missing.loadModel());
            QVERIFY(log.contains("Model not found: " + model("no_such_model.tflite")));
            QVERIFY(!missing.buildInterpreter());
            QVERIFY(log.contains("Model not loaded!"));
            // Without a built interpreter the getters return (-1, -1) and 0, and each logs the
            // message once, which makes the 2 counted below. The refused run adds the third.
            QCOMPARE(missing.getInputDims(), QSize(-1, -1));
            QCOMPARE(missing.getInputBytes(), 0);
            QCOMPARE(log.count("Interpreter not built"), 2);
            QVERIFY(!missing.invokeInterpreter(nullptr, 0));
            QCOMPARE(log.count("Interpreter not built"), 3);
        }
        {
            LogCapture log;
            // This file exists, so the lookup passes and the failure comes from the backend, with
            // another message than for a missing file.
            CoralDetectorInterpreter garbage(model("test_not_a_model.tflite"), m_ArmNn);
            QVERIFY(!garbage.loadModel());
            QVERIFY(log.contains("Failed to load model: " + model("test_not_a_model.tflite")));
        }
        // Both models load; one fails when the interpreter is built, the other when its tensors
        // are allocated. buildInterpreter() covers both steps and reports them apart.
        for (const char* which : {"build", "allocate"}) {
            ScriptedModel m;
            m.inputs = {uint8Tensor("image", {1, 24, 32, 1})};
            m.outputs = {uint8Tensor("scores", {1, 5})};
            m.failBuild = QByteArray(which) == "build";
            m.failAllocate = !m.failBuild;
            m_Scripted->setModel(which, m);
            QFile(which).open(QIODevice::WriteOnly);
            LogCapture log;
            CoralDetectorInterpreter detector(which, m_ScriptedContext);
            QVERIFY(detector.loadModel());
            QVERIFY(!detector.buildInterpreter());
            QVERIFY(log.contains(m.failBuild ? "Failed to interpreter!" : "Failed to allocate tensors!"));
            // A failed allocation must also count as not built. The null input shows that the
            // refusal comes before any byte is read.
            QVERIFY(!detector.invokeInterpreter(nullptr, 0));
            QVERIFY(log.contains("Interpreter not built"));
            QFile::remove(which);
        }
    }

    void inputShapesAndCopy()
    {
        // 1 x 24 x 32 x 1: width 32, height 24, 768 bytes copied; a second
        // input counts in the bytes but is not filled.
        QByteArray seen;
        ScriptedModel m;
        m.inputs = {uint8Tensor("image", {1, 24, 32, 1}), uint8Tensor("extra", {1, 10})};
        m.outputs = {uint8Tensor("scores", {1, 5})};
        // Joins both inputs as the model receives them, so one comparison covers the copied bytes
        // and the untouched ones. The lambda refers to a local, so this model may run only within
        // this test.
        m.compute = [&seen](const QVector<QByteArray>& in, QVector<QByteArray>&) { seen = in[0] + in[1]; };
        m_Scripted->setModel("small", m);
        QFile("small").open(QIODevice::WriteOnly);
        auto detector = built<CoralDetectorInterpreter>("small", m_ScriptedContext);
        QVERIFY(detector);
        // Unequal sides show that the shape is read as height, then width; a swap would give 24 x
        // 32.
        QCOMPARE(detector->getInputDims(), QSize(32, 24));
        QCOMPARE(detector->getInputBytes(), 768 + 10);
        // 800 bytes are offered for a tensor of 768. The copy follows the tensor's size, so the
        // last 32 are ignored and must not spill into the second input.
        const QByteArray input(800, '\x07');
        QVERIFY(detector->invokeInterpreter(bytes(input), size_t(input.size())));
        QCOMPARE(seen, QByteArray(768, '\x07') + QByteArray(10, '\0'));
        QFile::remove("small");
    }

    void encoderKeepsItsBytes()
    {
        auto encoder = built<CoralEncoderInterpreter>(model(c_Encoder), m_ArmNn);
        QVERIFY(encoder);
        QByteArray view(384 * 384, '\0');
        // Dark left half, bright right half: the first output byte must follow the one and the
        // last byte the other, so a reversed order would show.
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < 384; ++x)
                view[y * 384 + x] = char(x < 192 ? 0 : 200);
        QVERIFY(encoder->invokeInterpreter(bytes(view), size_t(view.size())));
        const QByteArray out = encoder->getResults();
        QCOMPARE(out.size(), 192);
        QCOMPARE(int(uint8_t(out.at(0))), 0);
        QCOMPARE(int(uint8_t(out.at(191))), 200);
        auto ageEncoder = built<CoralEncoderInterpreter>(model(c_AgeEncoder), m_ArmNn);
        QVERIFY(ageEncoder);
        QVERIFY(ageEncoder->invokeInterpreter(bytes(view), size_t(view.size())));
        // 288 is also the feature dimension that the ageing head reports in ageingHead().
        QCOMPARE(ageEncoder->getResults().size(), 288);

        // A failed run leaves the last output readable; a float output is refused.
        ScriptedModel m;
        m.inputs = {uint8Tensor("image", {1, 384, 384, 1})};
        // Scale 0.1 and zero point 7 must have no effect, because the encoder hands on raw bytes
        // for the head. Dequantised, 0x80 would be (128 - 7) x 0.1 = 12.1.
        m.outputs = {uint8Tensor("encoding", {1, 3}, 0.1f, 7)};
        m.compute = [](const QVector<QByteArray>&, QVector<QByteArray>& out) {
            // The length is given because the data starts with a zero byte, which would otherwise
            // end the string at once.
            out[0] = QByteArray("\x00\x80\xff", 3);
        };
        m_Scripted->setModel("enc", m);
        QFile("enc").open(QIODevice::WriteOnly);
        auto scripted = built<CoralEncoderInterpreter>("enc", m_ScriptedContext);
        QVERIFY(scripted->invokeInterpreter(bytes(view), size_t(view.size())));
        QCOMPARE(scripted->getResults(), QByteArray("\x00\x80\xff", 3));
        // Acts on the interpreter that is already built. Here the old bytes stay after the
        // failure, whereas the detector's result turns invalid, so a caller must go by the return
        // value of the run.
        m_Scripted->setFailInvoke("enc", true);
        QVERIFY(!scripted->invokeInterpreter(bytes(view), size_t(view.size())));
        QCOMPARE(scripted->getResults(), QByteArray("\x00\x80\xff", 3));
        QFile::remove("enc");
    }

    void pregnancyHead()
    {
        auto head = built<CoralDiagnosticInterpreter>(model(c_Head), m_ArmNn);
        QVERIFY(head);
        // Before the first run the score is 0.
        QCOMPARE(int(head->getResults().score), 0);
        QSignalSpy verdicts(head.get(), &CoralDiagnosticInterpreter::notifyInterpreterResults);
        // A uniform block of 36864 bytes gives its own value back as the score. 230 is above 127,
        // so a signed reading would show as a negative number.
        const QByteArray block(192 * 192, char(230));
        QVERIFY(head->invokeInterpreter(bytes(block), size_t(block.size())));
        QCOMPARE(int(head->getResults().score), 230);
        QCOMPARE(verdicts.count(), 1);
        // No fill time is recorded for the head, while the detector reports one above 0.
        QCOMPARE(head->getLastFillNs(), 0);

        ScriptedModel m;
        m.inputs = {uint8Tensor("encodings", {1, 192, 192, 1})};
        coral::TensorInfo out = uint8Tensor("verdict", {1, 1});
        // Only the output type is wrong. The input has the size of the block, so the size check
        // passes and the failure comes from reading the verdict.
        out.type = TensorType::Float32;
        m.outputs = {out};
        m_Scripted->setModel("floathead", m);
        QFile("floathead").open(QIODevice::WriteOnly);
        auto floatHead = built<CoralDiagnosticInterpreter>("floathead", m_ScriptedContext);
        QSignalSpy none(floatHead.get(), &CoralDiagnosticInterpreter::notifyInterpreterResults);
        LogCapture log;
        QVERIFY(!floatHead->invokeInterpreter(bytes(block), size_t(block.size())));
        QVERIFY(log.contains("Unhandled tensor type: FLOAT32"));
        QCOMPARE(none.count(), 0);
        QFile::remove("floathead");
    }

    void ageingHead()
    {
        auto head = built<AgingDiagnosticInterpreter>(model(c_AgeHead), m_ArmNn);
        QVERIFY(head);
        QCOMPARE(head->getFrameSlots(), 64);
        QCOMPARE(head->getFeatureDim(), 288);
        // Until a run has succeeded there is no age to report, and the status says so.
        QCOMPARE(head->getResults().getStatus(), AgingDiagnosticResult::NoConfidence);
        // Depth 1 nm per pixel gives the depth byte 0: the ordinals are the
        // encodings' column means. Columns rising in value are flattened:
        // every ordinal above one half reads as "beyond the last" (122).
        head->setScaling(1);
        QByteArray block(64 * 288, char(200));
        QVERIFY(head->invokeInterpreter(bytes(block), size_t(block.size())));
        // 200 / 255 is 0.784, so each of the ordinals lies above one half and the age takes its
        // upper end value.
        QCOMPARE(head->getResults().getStatus(), AgingDiagnosticResult::Over210Days);
        QCOMPARE(head->getResults().getAge(), 122.f);
        // All columns at 50 (0.196): nothing above one half.
        block.fill(char(50));
        QVERIFY(head->invokeInterpreter(bytes(block), size_t(block.size())));
        // With no ordinal above one half the age is the lower end value, 15, not an error.
        QCOMPARE(head->getResults().getAge(), 15.f);

        LogCapture log;
        head->setScaling(0);
        // An invalid scale does not keep the earlier setting of 1 but goes back to the default.
        QCOMPARE(head->getScaling(), 121512);
        QVERIFY(log.contains("Invalid depth scale: 0 nm/pixel, defaults to: 121512 nm/pixel"));
    }

    void ageingHeadDepthByte()
    {
        // 121512 nm per pixel with scale 1/255 and zero point 0: 61.971, so 62.
        int depthByte = -1;
        ScriptedModel m;
        // The depth is a tensor of one byte that the interpreter fills itself; the caller's block
        // covers only the encodings.
        m.inputs = {uint8Tensor("depth", {1}), uint8Tensor("encodings", {1, 64, 288})};
        m.outputs = {uint8Tensor("ordinals", {1, 50})};
        m.compute = [&depthByte](const QVector<QByteArray>& in, QVector<QByteArray>&) {
            depthByte = uint8_t(in[0].at(0));
        };
        m_Scripted->setModel("agehead", m);
        QFile("agehead").open(QIODevice::WriteOnly);
        auto head = built<AgingDiagnosticInterpreter>("agehead", m_ScriptedContext);
        const QByteArray block(64 * 288, '\0');
        // setScaling() is not called, so the default of 121512 applies. The depth byte started at
        // -1, which no run can produce, so 62 also proves that the model ran.
        QVERIFY(head->invokeInterpreter(bytes(block), size_t(block.size())));
        QCOMPARE(depthByte, 62);
        QFile::remove("agehead");
    }

    // A head whose input is larger than the buffer its manager hands it is
    // not run: nothing is read past the buffer (the pregnancy manager's
    // 192 x 192 block, the ageing manager's frame slots x features).
    void headsBoundedByTheirInput()
    {
        bool ran = false;
        // Both models below share this function. The flag stays false as long as neither is run,
        // which shows that the refusal comes before the backend is started.
        auto compute = [&ran](const QVector<QByteArray>&, QVector<QByteArray>&) { ran = true; };
        ScriptedModel big;
        // 384 x 384 = 147456 bytes, four times the 192 x 192 = 36864 of the block.
        big.inputs = {uint8Tensor("encodings", {1, 384, 384, 1})};
        big.outputs = {uint8Tensor("verdict", {1, 1})};
        big.compute = compute;
        m_Scripted->setModel("bighead", big);
        QFile("bighead").open(QIODevice::WriteOnly);
        auto head = built<CoralDiagnosticInterpreter>("bighead", m_ScriptedContext);
        // Building succeeds, because the size of the caller's buffer is known only at the call.
        QVERIFY(head);
        const QByteArray block(192 * 192, char(230));
        {
            LogCapture log;
            QVERIFY(!head->invokeInterpreter(bytes(block), size_t(block.size())));
            QVERIFY2(log.contains(
                         "The model's input of 147456 bytes does not fit: the input holds 36864, the tensor 147456"),
                     qPrintable(log.all()));
            QVERIFY(!ran);
        }
        QFile::remove("bighead");

        ScriptedModel age;
        // The encodings take 2 x 64 x 288 = 36864 bytes because of the extra leading dimension.
        age.inputs = {uint8Tensor("depth", {1}), uint8Tensor("encodings", {1, 2, 64, 288})};
        age.outputs = {uint8Tensor("ordinals", {1, 50})};
        age.compute = compute;
        m_Scripted->setModel("widehead", age);
        QFile("widehead").open(QIODevice::WriteOnly);
        auto wide = built<AgingDiagnosticInterpreter>("widehead", m_ScriptedContext);
        QVERIFY(wide);
        // Sized from the interpreter's own slots and features, as the manager does it. That
        // product leaves out the extra dimension and so falls short of the tensor.
        const QByteArray gathered(wide->getFrameSlots() * wide->getFeatureDim(), '\0');
        {
            LogCapture log;
            QVERIFY(!wide->invokeInterpreter(bytes(gathered), size_t(gathered.size())));
            QVERIFY2(log.mentions("The ageing head's encodings of 36864 bytes do not fit"), qPrintable(log.all()));
            QVERIFY(!ran);
        }
        QFile::remove("widehead");
    }

    void viewOfAnUnsupportedModel()
    {
        // The model itself loads and builds; it is the frame source that cannot serve it, since
        // 768 lines do not divide into 500.
        auto detector = built<CoralDetectorInterpreter>(model("test_det_384x500.tflite"), m_ArmNn);
        QVERIFY(detector);
        CoralFrameSource source(nullptr);
        LogCapture log;
        // This overload takes the view's shape from the interpreter, and a refused shape gives -1
        // as for explicit sizes.
        QCOMPARE(source.registerFrameConsumer(detector.get()), -1);
        QVERIFY(log.contains("Unsupported view dimensions: 384x500"));
    }
};

QTEST_GUILESS_MAIN(TestInterpreters)
#include "tst_interpreters.moc"
