// Feeds arbitrary text to the text-form parser of component streams, then the binary
// stream it produced to the reader and back to text.
#include "foundation/QKPersistent.h"

#include <cstdint>

namespace {

using namespace tunelog;

class TFuzzText : public TPersistent {
    TUNELOG_PERSISTENT(TFuzzText)
public:
    bool FFlag = false;
    qint32 FInt = 0;
    double FFloat = 0;
    QString FText;
    QStringList FLines;
};

const PersistentClass& TFuzzText::staticClass()
{
    // The fields cover the kinds of value the text form writes differently: a flag, numbers, a
    // string and a list of lines.
    static const PersistentClass cls = ClassBuilder<TFuzzText>("TFuzzText", &TPersistent::staticClass())
                                           .property("Flag", &TFuzzText::FFlag)
                                           .property("Int", &TFuzzText::FInt)
                                           .property("Float", &TFuzzText::FFloat)
                                           .property("Text", &TFuzzText::FText)
                                           .property("Lines", &TFuzzText::FLines)
                                           .build();
    return cls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The view copies nothing and the input has no terminating zero, so the size is the only end
    // the parser may rely on.
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray binary;
    try {
        // Refused text is a normal outcome and ends the run, since without a binary there is
        // nothing for the second half to work on.
        binary = ObjectTextToBinary(text);
    } catch (const tunelog::Exception&) {
        return 0;
    }
    try {
        const QByteArray again = ObjectBinaryToText(binary);
        TFuzzText object;
        // The loader gets the text form here, not the binary one, so it has to accept what
        // ObjectBinaryToText wrote.
        LoadPersistentFromBytes(object, again);
    } catch (const tunelog::Exception&) {
    }
    return 0;
}
