// A block the IP controller does not own (video output, compositor) adds
// itself to the configuration dump through this interface.
#pragma once

#include <QTextStream>

class DumpWrapper {
public:
    virtual ~DumpWrapper() = default;
    virtual void dump(QTextStream& stream, int indent, int step) = 0;
};

// Forwards to a block's own const or non-const dump(stream, indent, step).
template <typename Block>
class DumpWrapperFor : public DumpWrapper {
public:
    explicit DumpWrapperFor(Block* block)
        : m_Block(block)
    {
    }
    void dump(QTextStream& stream, int indent, int step) override
    {
        if (m_Block)
            m_Block->dump(stream, indent, step);
    }

private:
    Block* m_Block;
};
