// The root of the file classes, apart from the resource files so that the
// in-memory files need nothing of the resource library.
#include "common/MessageCatalogue.h"
#include "common/ResourceFile.h"

namespace Common
{
    namespace
    {
        const std::uint64_t kUnsupportedTag = 0x3A61C2F07D4E5101ULL;
    }

    file_object::~file_object() {}

    std::uint32_t file_object::Unsupported()
    {
        if (m_error.Succeeded())
            m_error = Error(kUnsupportedTag, kNotSupportedCode, GetMessageText(Msg::OperationNotSupported));
        return m_error.GetCode();
    }
}
