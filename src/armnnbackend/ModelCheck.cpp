/*
 * Decides whether the bytes of a model file may go on to Arm NN's parser. checkModel() first
 * limits the size, then lets the FlatBuffers verifier prove the structure, and only then has
 * Checker read the content. Checker accepts a narrow subset: one subgraph, UINT8 tensors quantised
 * as a whole, and the operators ADD, AVERAGE_POOL_2D and RESHAPE. Its steps build on each other,
 * since later ones use indices, shapes and pointers that earlier ones have checked. A check
 * answers with an empty string for success or with the reason for refusal, and the first reason
 * ends the run.
 */
#include "armnnbackend/ModelCheck.h"

// Generated at build time from models/tflite_subset.fbs, in a namespace of
// its own so that nothing of it can stand in for the engine's own reader.
#include "tflite_subset_generated.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace coral {

namespace qt = quellmar_tflite;

namespace {

// Field slots each table of the subset knows (a union takes two). A file
// that sets a later field of the full format (another operator code, sparse
// tensors, custom options ...) uses more than this system's models do.
constexpr int c_ModelSlots = 5;
// These counts go with the schema: a field added to a table there needs its count raised here, or
// models that set the field are refused.
constexpr int c_OperatorCodeSlots = 3;
constexpr int c_SubGraphSlots = 5;
constexpr int c_TensorSlots = 6;
constexpr int c_QuantizationSlots = 7;
constexpr int c_OperatorSlots = 5;
constexpr int c_BufferSlots = 1;
constexpr int c_Pool2DSlots = 6;
constexpr int c_ReshapeSlots = 1;
constexpr int c_AddSlots = 1;

bool hasLaterFields(const void* table, int knownSlots)
{
    // Every generated table is a flatbuffers::Table at the same address.
    const uint8_t* vtable = reinterpret_cast<const flatbuffers::Table*>(table)->GetVTable();
    // A vtable starts with two 16-bit numbers, its own size and the table's size, followed by one
    // 16-bit offset per field slot. An offset of 0 means the field is not set.
    const auto size = flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable);
    // With 3 known slots the first later one is at byte 4 + 2 * 3 = 10. A vtable of 10 bytes ends
    // there and has none; one of 12 bytes has one more slot, which counts only if it is not 0.
    // Trailing slots that are present but unset are thus accepted.
    for (unsigned at = 4 + 2 * unsigned(knownSlots); at + 2 <= size; at += 2)
        if (flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable + at) != 0)
            return true;
    return false;
}

// An enumeration value of the subset: 0 to last.
template <typename E>
bool known(E value, E last)
{
    // Holds only for enumerations whose values run from 0 to last without gaps.
    return int(value) >= 0 && int(value) <= int(last);
}

// Reads a model that the verifier has already accepted; it follows offsets without checking them
// again. It keeps pointers into the model's bytes, which must stay in place while it runs.
class Checker {
public:
    explicit Checker(const qt::Model& model)
        : m_Model(model)
    {
    }

    QString check()
    {
        // Unknown fields are refused instead of ignored, because the full parser might act on a
        // field that this subset cannot see.
        if (hasLaterFields(&m_Model, c_ModelSlots))
            return QStringLiteral("the model sets fields this system's models do not use");
        const auto* subgraphs = m_Model.subgraphs();
        // A missing vector counts as 0 entries, here and in the counts below.
        if (!subgraphs || subgraphs->size() != 1)
            return QStringLiteral("%1 subgraphs, one expected").arg(subgraphs ? subgraphs->size() : 0);
        // Codes and buffers come before tensors and operators, which refer to them by index.
        if (QString error = checkCodes(); !error.isEmpty())
            return error;
        if (QString error = checkBuffers(); !error.isEmpty())
            return error;
        const qt::SubGraph* graph = subgraphs->Get(0);
        if (hasLaterFields(graph, c_SubGraphSlots))
            return QStringLiteral("the subgraph sets fields this system's models do not use");
        // Kept as a member because the port and operator checks look tensors up by index.
        m_Tensors = graph->tensors();
        if (!m_Tensors || m_Tensors->size() < 1 || m_Tensors->size() > unsigned(c_MaxTensors))
            return QStringLiteral("%1 tensors, 1 to %2 expected")
                .arg(m_Tensors ? m_Tensors->size() : 0)
                .arg(c_MaxTensors);
        // The whole list is checked before a port or an operator looks at a tensor, so those
        // checks can take it that every tensor has a shape of rank 1 to 4 with extents of at least
        // 1.
        for (unsigned i = 0; i < m_Tensors->size(); ++i)
            if (QString error = checkTensor(*m_Tensors->Get(i)); !error.isEmpty())
                return QStringLiteral("tensor %1: %2").arg(i).arg(error);
        if (QString error = checkPorts("input", graph->inputs()); !error.isEmpty())
            return error;
        if (QString error = checkPorts("output", graph->outputs()); !error.isEmpty())
            return error;
        const auto* operators = graph->operators();
        if (!operators || operators->size() < 1 || operators->size() > unsigned(c_MaxOperators))
            return QStringLiteral("%1 operators, 1 to %2 expected")
                .arg(operators ? operators->size() : 0)
                .arg(c_MaxOperators);
        for (unsigned i = 0; i < operators->size(); ++i)
            if (QString error = checkOperator(*operators->Get(i)); !error.isEmpty())
                return QStringLiteral("operator %1: %2").arg(i).arg(error);
        return QString();
    }

private:
    QString checkCodes()
    {
        const auto* codes = m_Model.operator_codes();
        // After this the code list is known to exist and not to be empty, which checkOperator()
        // relies on.
        if (!codes || codes->size() < 1 || codes->size() > 3)
            return QStringLiteral("%1 operator codes, 1 to 3 expected").arg(codes ? codes->size() : 0);
        for (unsigned i = 0; i < codes->size(); ++i) {
            const qt::OperatorCode* code = codes->Get(i);
            const qt::BuiltinOperator op = code->builtin_code();
            // The one message also covers a custom code, a version outside 1 to 2 and a later
            // field.
            if (hasLaterFields(code, c_OperatorCodeSlots) || code->custom_code() ||
                (op != qt::BuiltinOperator_ADD && op != qt::BuiltinOperator_AVERAGE_POOL_2D &&
                 op != qt::BuiltinOperator_RESHAPE) ||
                code->version() < 1 || code->version() > 2)
                return QStringLiteral("operator code %1 is not ADD, AVERAGE_POOL_2D or RESHAPE").arg(i);
        }
        return QString();
    }

    QString checkBuffers()
    {
        // Set before the tensors are checked, as checkTensor() looks buffers up in it.
        m_Buffers = m_Model.buffers();
        // One buffer for each possible tensor, and buffer 0 on top.
        if (!m_Buffers || m_Buffers->size() < 1 || m_Buffers->size() > unsigned(c_MaxTensors) + 1)
            return QStringLiteral("%1 buffers, 1 to %2 expected")
                .arg(m_Buffers ? m_Buffers->size() : 0)
                .arg(c_MaxTensors + 1);
        for (unsigned i = 0; i < m_Buffers->size(); ++i) {
            const qt::Buffer* buffer = m_Buffers->Get(i);
            if (hasLaterFields(buffer, c_BufferSlots))
                return QStringLiteral("buffer %1 sets fields this system's models do not use").arg(i);
        }
        // Buffer 0 is the format's empty buffer of every non-constant tensor.
        const auto* first = m_Buffers->Get(0)->data();
        // Missing data and data of length 0 both count as empty.
        if (first && first->size() != 0)
            return QStringLiteral("buffer 0 is not empty");
        return QString();
    }

    QString checkTensor(const qt::Tensor& tensor)
    {
        if (hasLaterFields(&tensor, c_TensorSlots))
            return QStringLiteral("sets fields this system's models do not use");
        // With one byte per element, the element count below is also the tensor's size in bytes.
        if (tensor.type() != qt::TensorType_UINT8)
            return QStringLiteral("type %1, UINT8 expected").arg(int(tensor.type()));
        if (tensor.is_variable())
            return QStringLiteral("a variable tensor");
        const auto* shape = tensor.shape();
        // A tensor without a shape is refused too, so shape() can be used without a null check
        // later.
        if (!shape || shape->size() < 1 || shape->size() > 4)
            return QStringLiteral("rank %1, 1 to 4 expected").arg(shape ? shape->size() : 0);
        // The extents are limited one by one before they enter the product, and the total is
        // compared after the loop: 1 x 192 x 256 x 1 gives 49152.
        long long elements = 1;
        for (unsigned d = 0; d < shape->size(); ++d) {
            const int extent = shape->Get(d);
            if (extent < 1 || extent > c_MaxDimension)
                return QStringLiteral("dimension %1 is %2, 1 to %3 expected").arg(d).arg(extent).arg(c_MaxDimension);
            elements *= extent;
        }
        if (elements > c_MaxTensorElements)
            return QStringLiteral("%1 elements, at most %2 expected").arg(elements).arg(c_MaxTensorElements);
        // The index is unsigned, so this single comparison covers the whole range.
        if (tensor.buffer() >= m_Buffers->size())
            return QStringLiteral("buffer %1 of %2").arg(tensor.buffer()).arg(m_Buffers->size());
        const auto* data = m_Buffers->Get(tensor.buffer())->data();
        // An empty buffer means the tensor gets its values at run time. One with content is a
        // constant and must fit exactly: 16 bytes for a shape of 1 x 4 x 4 x 1.
        if (data && data->size() != 0 && data->size() != elements)
            return QStringLiteral("its buffer holds %1 bytes for %2 elements").arg(data->size()).arg(elements);
        // A tensor without quantisation parameters is accepted as it is.
        if (const qt::QuantizationParameters* quantization = tensor.quantization())
            return checkQuantization(*quantization);
        return QString();
    }

    static QString checkQuantization(const qt::QuantizationParameters& quantization)
    {
        // One scale and one zero point for the whole tensor; Arm NN aborts
        // on more scales than it has axes for.
        const auto* scale = quantization.scale();
        const auto* zeroPoint = quantization.zero_point();
        // Both are optional, so a count of 0 passes; only more than one of either is refused.
        const unsigned scales = scale ? scale->size() : 0;
        const unsigned zeroPoints = zeroPoint ? zeroPoint->size() : 0;
        // A dimension other than 0 would name an axis to quantise along, which belongs to the
        // per-axis form.
        if (hasLaterFields(&quantization, c_QuantizationSlots) ||
            quantization.details_type() != qt::QuantizationDetails_NONE || quantization.quantized_dimension() != 0)
            return QStringLiteral("quantisation other than per tensor");
        if (scales > 1 || zeroPoints > 1 || (quantization.min() && quantization.min()->size() > 1) ||
            (quantization.max() && quantization.max()->size() > 1))
            return QStringLiteral("%1 quantisation scales and %2 zero points, one of each expected")
                .arg(scales)
                .arg(zeroPoints);
        // A comparison with NaN is false, so the sign test alone would let it through; isfinite()
        // catches it and the infinities. A scale of 0 passes, and toInfo() in the backend then
        // reports the tensor as not quantised.
        if (scales == 1) {
            const float value = scale->Get(0);
            if (!std::isfinite(value) || value < 0.f)
                return QStringLiteral("quantisation scale %1").arg(double(value));
        }
        // The verifier aligns a vector's length, not its 8-byte elements: a
        // crafted file can put them where reading one is undefined.
        if (zeroPoints > 0 && reinterpret_cast<std::uintptr_t>(zeroPoint->Data()) % alignof(int64_t) != 0)
            return QStringLiteral("zero points not aligned to 8 bytes");
        // The value has to fit the tensor's UINT8 range. It is read only after the alignment check
        // above.
        if (zeroPoints == 1 && (zeroPoint->Get(0) < 0 || zeroPoint->Get(0) > 255))
            return QStringLiteral("zero point %1 outside 0 to 255").arg(zeroPoint->Get(0));
        return QString();
    }

    // The word in what is used as it is in one message and with an s added in the other.
    QString checkPorts(const char* what, const flatbuffers::Vector<int32_t>* ports) const
    {
        if (!ports || ports->size() < 1 || ports->size() > unsigned(c_MaxGraphPorts))
            return QStringLiteral("%1 %2s, 1 to %3 expected")
                .arg(ports ? ports->size() : 0)
                .arg(what)
                .arg(c_MaxGraphPorts);
        // The indices are signed in the file, so a negative one has to be caught as well as one
        // past the end.
        for (unsigned i = 0; i < ports->size(); ++i)
            if (!validTensor(ports->Get(i)))
                return QStringLiteral("%1 %2 names tensor %3 of %4")
                    .arg(what)
                    .arg(i)
                    .arg(ports->Get(i))
                    .arg(m_Tensors->size());
        return QString();
    }

    // tensor() and elements() below do not check their index; callers must have passed it through
    // here first.
    bool validTensor(int index) const { return index >= 0 && unsigned(index) < m_Tensors->size(); }
    const qt::Tensor& tensor(int index) const { return *m_Tensors->Get(unsigned(index)); }
    long long elements(int index) const
    {
        // checkTensor() has already held this product to c_MaxTensorElements, so it cannot
        // overflow here.
        long long n = 1;
        for (const int extent : *tensor(index).shape())
            n *= extent;
        return n;
    }

    QString checkOperator(const qt::Operator& op)
    {
        if (hasLaterFields(&op, c_OperatorSlots))
            return QStringLiteral("sets fields this system's models do not use");
        const auto* codes = m_Model.operator_codes();
        // Checked before the code is fetched, because Get() does not test its index in a release
        // build.
        if (op.opcode_index() >= codes->size())
            return QStringLiteral("operator code %1 of %2").arg(op.opcode_index()).arg(codes->size());
        const qt::BuiltinOperator code = codes->Get(op.opcode_index())->builtin_code();
        const auto* inputs = op.inputs();
        const auto* outputs = op.outputs();
        // RESHAPE has one input here: the form that gives its target shape as a second input
        // tensor is refused.
        const unsigned inputCount = code == qt::BuiltinOperator_ADD ? 2 : 1;
        if (!inputs || inputs->size() != inputCount || !outputs || outputs->size() != 1)
            return QStringLiteral("%1 inputs and %2 outputs, %3 and 1 expected")
                .arg(inputs ? inputs->size() : 0)
                .arg(outputs ? outputs->size() : 0)
                .arg(inputCount);
        // From here on the helpers receive indices that are known to be valid, and they do not
        // check them again.
        for (const int index : *inputs)
            if (!validTensor(index))
                return QStringLiteral("input names tensor %1 of %2").arg(index).arg(m_Tensors->size());
        const int out = outputs->Get(0);
        if (!validTensor(out))
            return QStringLiteral("output names tensor %1 of %2").arg(out).arg(m_Tensors->size());
        const int in = inputs->Get(0);
        switch (code) {
        case qt::BuiltinOperator_AVERAGE_POOL_2D:
            return checkPool(op, in, out);
        case qt::BuiltinOperator_RESHAPE:
            return checkReshape(op, in, out);
        // checkCodes() let only three operators through, so what is left is ADD, with its second
        // input known to exist.
        default:
            return checkAdd(op, in, inputs->Get(1), out);
        }
    }

    QString checkPool(const qt::Operator& op, int in, int out) const
    {
        // The accessor gives null when the operator carries options of another type, so a mismatch
        // ends here as well.
        const qt::Pool2DOptions* options = op.builtin_options_as_Pool2DOptions();
        if (!options || hasLaterFields(options, c_Pool2DSlots))
            return QStringLiteral("pooling without its options");
        // Has to come before the extents are read, since a tensor of lower rank has no entries 1
        // and 2.
        if (tensor(in).shape()->size() != 4 || tensor(out).shape()->size() != 4)
            return QStringLiteral("pooling over tensors that are not of rank 4");
        // The layout is batch, height, width, channels: 1 x 192 x 256 x 1 gives height 192 and
        // width 256.
        const int height = tensor(in).shape()->Get(1);
        const int width = tensor(in).shape()->Get(2);
        // A stride of 0 makes Arm NN divide by it (or abort on its assertion).
        if (options->stride_h() < 1 || options->stride_w() < 1 || options->stride_h() > height ||
            options->stride_w() > width)
            return QStringLiteral("pooling stride %1 x %2 over %3 x %4")
                .arg(options->stride_h())
                .arg(options->stride_w())
                .arg(height)
                .arg(width);
        // The window may cover the whole input but not reach beyond it: over 192 x 256 a filter of
        // 192 x 256 passes and one of 193 x 1 does not.
        if (options->filter_height() < 1 || options->filter_width() < 1 || options->filter_height() > height ||
            options->filter_width() > width)
            return QStringLiteral("pooling filter %1 x %2 over %3 x %4")
                .arg(options->filter_height())
                .arg(options->filter_width())
                .arg(height)
                .arg(width);
        // The options hold plain numbers that the verifier does not compare with the enumeration,
        // so a value without a name can get this far.
        if (!known(options->padding(), qt::Padding_VALID) ||
            !known(options->fused_activation_function(), qt::ActivationFunctionType_RELU))
            return QStringLiteral("pooling padding or activation unknown");
        return QString();
    }

    QString checkReshape(const qt::Operator& op, int in, int out) const
    {
        // Options may be missing altogether; the target shape is then given by the output tensor
        // alone.
        if (op.builtin_options_type() != qt::BuiltinOptions_NONE) {
            const qt::ReshapeOptions* options = op.builtin_options_as_ReshapeOptions();
            if (!options || hasLaterFields(options, c_ReshapeSlots))
                return QStringLiteral("reshaping with other options");
            // With 16 elements in the input, a new shape of 1 x 16 passes and 1 x 15 is refused.
            if (const auto* shape = options->new_shape()) {
                if (shape->size() < 1 || shape->size() > 4)
                    return QStringLiteral("reshaping to rank %1").arg(shape->size());
                long long n = 1;
                for (const int extent : *shape) {
                    // This also refuses -1, which TensorFlow Lite uses for a dimension to be
                    // worked out from the others.
                    if (extent < 1 || extent > c_MaxDimension)
                        return QStringLiteral("reshaping to a dimension of %1").arg(extent);
                    n *= extent;
                }
                if (n != elements(in))
                    return QStringLiteral("reshaping %1 elements to %2").arg(elements(in)).arg(n);
            }
        }
        // Checked with or without options, because reshaping must neither add nor drop elements.
        if (elements(out) != elements(in))
            return QStringLiteral("reshaping %1 elements to %2").arg(elements(in)).arg(elements(out));
        return QString();
    }

    QString checkAdd(const qt::Operator& op, int a, int b, int out) const
    {
        // Arm NN's parser reads the options of an ADD without looking
        // whether it has them.
        const qt::AddOptions* options = op.builtin_options_as_AddOptions();
        // Null also when the options are of another operator's type.
        if (!options)
            return QStringLiteral("adding without its options");
        if (hasLaterFields(options, c_AddSlots) ||
            !known(options->fused_activation_function(), qt::ActivationFunctionType_RELU))
            return QStringLiteral("adding with other options");
        // Same rank; each dimension equal or 1 on one side (broadcast).
        const auto* x = tensor(a).shape();
        const auto* y = tensor(b).shape();
        const auto* z = tensor(out).shape();
        // Equal ranks are needed for the loop below, which reads all three shapes with one index.
        if (x->size() != y->size() || x->size() != z->size())
            return QStringLiteral("adding tensors of ranks %1, %2 into %3")
                .arg(x->size())
                .arg(y->size())
                .arg(z->size());
        for (unsigned d = 0; d < x->size(); ++d) {
            // The larger extent is the result's. 4 and 1 give 4, and the output must say 4; with 4
            // and 2 the 2 is neither 4 nor 1, so the pair is refused.
            const int wide = std::max(x->Get(d), y->Get(d));
            if ((x->Get(d) != wide && x->Get(d) != 1) || (y->Get(d) != wide && y->Get(d) != 1) || z->Get(d) != wide)
                return QStringLiteral("adding tensors whose dimension %1 does not match").arg(d);
        }
        return QString();
    }

    // A reference to the caller's bytes, as are the two pointers below; nothing here is owned.
    // Both pointers stay null until check() reaches them.
    const qt::Model& m_Model;
    const flatbuffers::Vector<flatbuffers::Offset<qt::Tensor>>* m_Tensors = nullptr;
    const flatbuffers::Vector<flatbuffers::Offset<qt::Buffer>>* m_Buffers = nullptr;
};

} // namespace

bool checkModel(const QByteArray& bytes, QString* error)
{
    // Answers false so that a refusal can be returned in one statement. On success the caller's
    // error string is left as it was.
    auto refuse = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Comes first, so the verifier does not spend time on an oversized input.
    if (bytes.size() > c_MaxModelBytes)
        return refuse(QStringLiteral("%1 bytes, at most %2 expected").arg(bytes.size()).arg(c_MaxModelBytes));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // Depth 64 and a million tables: far above a model of this system, far
    // below what could hold the verifier for long.
    flatbuffers::Verifier verifier(data, size_t(bytes.size()), 64, 1000000);
    // GetModel() below only casts the bytes, so nothing may be read through it until the verifier
    // has accepted every offset and length.
    if (!qt::VerifyModelBuffer(verifier))
        return refuse(QStringLiteral("not a well-formed model file"));
    // The checker lives for this one statement, and the reason it returns is a string of its own
    // that does not point into the bytes.
    const QString reason = Checker(*qt::GetModel(data)).check();
    if (!reason.isEmpty())
        return refuse(reason);
    return true;
}

} // namespace coral
