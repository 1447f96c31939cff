#pragma once

#include "async/Errors.h"
#include "async/Job.h"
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
#include <type_traits>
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

    // The codes of an error chain, head first; for messages. Tests compare
    // chains with ChainIs.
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

    // The owner record (0xF90004) that names the described entity.
    inline testing::Matcher<const Common::Error&> DescriptionIs(std::uint64_t lineTag, const Common::WString& text)
    {
        return ErrorIs(Async::kDescriptionCode, LineTagIs(lineTag), MessageIs(text));
    }

    // A description whose text is the catalogue entry.
    inline testing::Matcher<const Common::Error&> DescriptionIs(std::uint64_t lineTag, std::uint32_t catalogueIndex)
    {
        return ErrorIs(Async::kDescriptionCode, LineTagIs(lineTag), CatalogueMessageIs(catalogueIndex));
    }

    inline testing::Matcher<const Common::Error&> DescriptionIs(const Async::EntityDescription& description)
    {
        return DescriptionIs(description.GetLineTag(), description.text);
    }

    // The owner records that the framework's jobs add where their parts name
    // them, for failures completed during a start.
    inline testing::Matcher<const Common::Error&> GatewayJobRecord()
    {
        return DescriptionIs(0x236AA8C5161DFBA3ULL, Common::Msg::AsyncFlowControlJob);
    }

    inline testing::Matcher<const Common::Error&> DataBindingJobRecord()
    {
        return DescriptionIs(0x40B6B675B5F23512ULL, Common::Msg::AsyncDataBindingJob);
    }

    inline testing::Matcher<const Common::Error&> UnidentifiedJobRecord()
    {
        return DescriptionIs(0xD9612B4AAEBB8E3FULL, Common::Msg::AsyncUnidentifiedJob);
    }

    namespace Detail
    {
        typedef testing::Matcher<const Common::Error&> RecordMatcher;

        // A code stands for a record with that code; anything else is a
        // matcher of one record.
        template <class Record>
        RecordMatcher AsRecord(const Record& record)
        {
            if constexpr (std::is_integral<Record>::value)
                return ErrorIs(static_cast<std::uint32_t>(record));
            else
                return RecordMatcher(record);
        }

        inline std::string ShowChain(const Common::Error& chain)
        {
            if (chain.IsEmpty())
                return "the empty error";
            std::string shown;
            for (Common::Error e = chain; !e.IsEmpty(); e = e.GetSubError())
            {
                if (!shown.empty())
                    shown += " -> ";
                shown += Hex(e.GetCode());
                if (!e.GetMessage().empty())
                    shown += " " + Printable(e.GetMessage());
            }
            return shown;
        }

        // The chain has exactly one record per matcher, and record i,
        // counted from the head, satisfies matcher i.
        class ChainMatcher : public testing::MatcherInterface<const Common::Error&>
        {
        public:
            explicit ChainMatcher(const std::vector<RecordMatcher>& records) : m_records(records) {}

            bool MatchAndExplain(const Common::Error& chain, testing::MatchResultListener* listener) const override
            {
                *listener << "whose chain is " << ShowChain(chain);
                std::size_t index = 0;
                for (Common::Error e = chain; !e.IsEmpty(); e = e.GetSubError(), ++index)
                {
                    if (index == m_records.size())
                    {
                        *listener << ", longer than " << m_records.size() << " record(s)";
                        return false;
                    }
                    testing::StringMatchResultListener record;
                    if (!m_records[index].MatchAndExplain(e, &record))
                    {
                        *listener << ", whose record " << index << " does not match: " << record.str();
                        return false;
                    }
                }
                if (index != m_records.size())
                {
                    *listener << ", of " << index << " record(s)";
                    return false;
                }
                return true;
            }

            void DescribeTo(std::ostream* os) const override
            {
                *os << "a chain of " << m_records.size() << " record(s), head first:";
                for (std::size_t i = 0; i < m_records.size(); ++i)
                {
                    *os << " [" << i << "] ";
                    m_records[i].DescribeTo(os);
                }
            }

            void DescribeNegationTo(std::ostream* os) const override
            {
                *os << "not ";
                DescribeTo(os);
            }

        private:
            std::vector<RecordMatcher> m_records;
        };
    }

    // The whole chain of a Common::Error, head first: one argument per
    // record, a code or a matcher of that record, e.g.
    //   EXPECT_THAT(result, ChainIs(DescriptionIs(job->Describe()), ErrorIs(0xFC0020, LineTagIs(0x1234))));
    // A chain with fewer or more records does not match.
    template <class... Records>
    testing::Matcher<const Common::Error&> ChainIs(const Records&... records)
    {
        return testing::MakeMatcher(
            new Detail::ChainMatcher(std::vector<Detail::RecordMatcher>{Detail::AsRecord(records)...}));
    }

    // The same for chains a table gives as record matchers or codes.
    inline testing::Matcher<const Common::Error&> ChainIs(const std::vector<Detail::RecordMatcher>& records)
    {
        return testing::MakeMatcher(new Detail::ChainMatcher(records));
    }

    // The same for chains a table gives as codes.
    inline testing::Matcher<const Common::Error&> ChainIs(const std::vector<std::uint32_t>& codes)
    {
        std::vector<Detail::RecordMatcher> records;
        for (const std::uint32_t code : codes)
            records.push_back(ErrorIs(code));
        return testing::MakeMatcher(new Detail::ChainMatcher(records));
    }
}
