#pragma once

#include "common/Error.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport
{
    // The error that `call` throws as a `Thrown` (Common::Error or a type
    // derived from it); the empty error when it throws none.
    template <class Thrown = Common::Error>
    Common::Error ThrownError(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const Thrown& error)
        {
            return error;
        }
        return Common::Error();
    }

    // The code of the Common::Error that `call` throws; 0 when it throws none.
    inline std::uint32_t CodeOf(const std::function<void()>& call) { return ThrownError(call).GetCode(); }

    // The codes of an error chain, head first.
    inline std::vector<std::uint32_t> ChainCodes(const Common::Error& chain)
    {
        std::vector<std::uint32_t> codes;
        for (Common::Error e = chain; !e.IsEmpty(); e = e.GetSubError())
            codes.push_back(e.GetCode());
        return codes;
    }

    namespace Detail
    {
        inline std::string Hex(const std::uint64_t& value)
        {
            std::ostringstream out;
            out << "0x" << std::hex << std::uppercase << value;
            return out.str();
        }

        inline std::string Printable(const Common::WString& text)
        {
            std::string utf8;
            Common::Utf16ToUtf8(utf8, text.c_str(), static_cast<std::uint32_t>(text.size()));
            return "\"" + utf8 + "\"";
        }

        // One property of an error's head record, compared with an expected
        // value and shown in the failure message.
        template <class Value>
        class ErrorFieldMatcher : public testing::MatcherInterface<const Common::Error&>
        {
        public:
            typedef Value (*Read)(const Common::Error&);
            typedef std::string (*Show)(const Value&);

            ErrorFieldMatcher(const char* field, Read read, Show show, const Value& expected)
                : m_field(field), m_read(read), m_show(show), m_expected(expected)
            {
            }

            bool MatchAndExplain(const Common::Error& error, testing::MatchResultListener* listener) const override
            {
                const Value actual = m_read(error);
                if (error.IsEmpty())
                    *listener << "which is the empty error, ";
                *listener << "whose " << m_field << " is " << m_show(actual);
                if (std::strcmp(m_field, "code") != 0)
                    *listener << " (code " << Hex(error.GetCode()) << ")";
                return actual == m_expected;
            }

            void DescribeTo(std::ostream* os) const override { *os << m_field << " is " << m_show(m_expected); }
            void DescribeNegationTo(std::ostream* os) const override
            {
                *os << m_field << " is not " << m_show(m_expected);
            }

        private:
            const char* m_field;
            Read m_read;
            Show m_show;
            Value m_expected;
        };

        template <class Value>
        testing::Matcher<const Common::Error&> MatchField(const char* field,
            typename ErrorFieldMatcher<Value>::Read read, typename ErrorFieldMatcher<Value>::Show show,
            const Value& expected)
        {
            return testing::MakeMatcher(new ErrorFieldMatcher<Value>(field, read, show, expected));
        }
    }

    // A Common::Error (or a type derived from it) whose head record has the
    // code and satisfies every further matcher, e.g.
    //   EXPECT_THAT(error, ErrorIs(0x40011, LineTagIs(0x1234), CatalogueMessageIs(Common::Msg::FileNotFound)));
    template <class... Matchers>
    testing::Matcher<const Common::Error&> ErrorIs(std::uint32_t code, const Matchers&... matchers)
    {
        return testing::AllOf(
            Detail::MatchField<std::uint64_t>(
                "code", [](const Common::Error& e) -> std::uint64_t { return e.GetCode(); }, Detail::Hex, code),
            testing::Matcher<const Common::Error&>(matchers)...);
    }

    inline testing::Matcher<const Common::Error&> LineTagIs(std::uint64_t lineTag)
    {
        return Detail::MatchField<std::uint64_t>(
            "line tag", [](const Common::Error& e) { return e.GetLineTag(); }, Detail::Hex, lineTag);
    }

    inline testing::Matcher<const Common::Error&> MessageIs(const Common::WString& message)
    {
        return Detail::MatchField<Common::WString>(
            "message", [](const Common::Error& e) { return e.GetMessage(); }, Detail::Printable, message);
    }

    // The message is the catalogue text: given by its index, it must be that
    // entry; given as text, it must read so whenever the catalogue is loaded
    // (without it every catalogue message is empty).
    inline testing::Matcher<const Common::Error&> CatalogueMessageIs(std::uint32_t index)
    {
        return MessageIs(Common::GetMessageString(index));
    }

    inline testing::Matcher<const Common::Error&> CatalogueMessageIs(const Common::WString& text)
    {
        if (!Common::GetMessageText(Common::Msg::AsyncLogicError))
            return testing::A<const Common::Error&>();
        return MessageIs(text);
    }

    inline testing::Matcher<const Common::Error&> HasNoCause()
    {
        return Detail::MatchField<bool>(
            "cause", [](const Common::Error& e) { return e.GetSubError().IsEmpty(); },
            [](const bool& none) { return std::string(none ? "none" : "present"); }, true);
    }

    // The named number parameter, and the record's list of parameter names.
    inline testing::Matcher<const Common::Error&> NumberParameterIs(const char* name, std::uint64_t value)
    {
        return testing::ResultOf(
            std::string("parameter ") + name, [name](const Common::Error& e) { return e.GetNumberParameter(name); },
            value);
    }

    inline testing::Matcher<const Common::Error&> ParameterNamesAre(const std::string& names)
    {
        return testing::ResultOf(
            "parameter names",
            [](const Common::Error& e) {
                const char* list = e.GetParameterNames();
                return std::string(list ? list : "");
            },
            names);
    }

    // A record of the "TraceLevel,$module" layout holding the level.
    inline testing::Matcher<const Common::Error&> TraceLevelRecordIs(std::uint64_t level)
    {
        return testing::AllOf(NumberParameterIs("TraceLevel", level), ParameterNamesAre("TraceLevel,$module"));
    }
}
