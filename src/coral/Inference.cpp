/*
 * Works out a tensor's element and byte counts from its shape and type, and names the element
 * types.
 */
#include "coral/Inference.h"

namespace coral {

const char* tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::Float32:
        return "FLOAT32";
    case TensorType::Float16:
        return "FLOAT16";
    case TensorType::Int32:
        return "INT32";
    case TensorType::UInt8:
        return "UINT8";
    case TensorType::Int64:
        return "INT64";
    case TensorType::Int16:
        return "INT16";
    case TensorType::Int8:
        return "INT8";
    case TensorType::Bool:
        return "BOOL";
    case TensorType::Unknown:
        break;
    }
    return "Unknown type";
}

int TensorInfo::elementCount() const
{
    // A shape without dimensions counts as 0 elements, not as a scalar's 1, so byteSize is 0 too.
    if (shape.isEmpty())
        return 0;
    int count = 1;
    for (int dim : shape)
        count *= dim;
    return count;
}

int TensorInfo::byteSize() const
{
    int width = 1;
    switch (type) {
    case TensorType::Float32:
    case TensorType::Int32:
        width = 4;
        break;
    case TensorType::Float16:
    case TensorType::Int16:
        width = 2;
        break;
    case TensorType::Int64:
        width = 8;
        break;
    // UInt8, Int8, Bool and also Unknown keep the width of 1. A Float16 shape of 4 by 8 gives 32
    // elements and 64 bytes.
    default:
        break;
    }
    return elementCount() * width;
}

} // namespace coral
