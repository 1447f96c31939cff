#include "por/UnitPrinter.h"

#include "common/Guid.h"
#include "common/Text.h"
#include "por/UnitNesting.h"
#include "por/UnitUtilities.h"
#include "por/UnitVisitors.h"
#include "por/ValueTypeIndex.h"

#include <ostream>
#include <sstream>
#include <string>

namespace Por
{
    namespace Util
    {
        namespace
        {
            const PropertyName& ObscuredTrait()
            {
                static const PropertyName name("Obscured");
                return name;
            }

            const char kMask[] = "***";
            const char kIndentStep[] = "  ";

            void WriteWide(std::ostream& out, const Common::WChar* text, std::size_t length)
            {
                std::string bytes;
                if (Common::Utf16ToUtf8(bytes, text, static_cast<std::uint32_t>(length)))
                {
                    out << bytes;
                    return;
                }
                for (std::size_t i = 0; i < length && text[i] != 0; ++i)
                    out.put(static_cast<char>(text[i] & 0xFF));
            }

            void WriteWide(std::ostream& out, const Common::WString& text)
            {
                WriteWide(out, text.c_str(), text.size());
            }

            void WriteName(std::ostream& out, const PropertyName& name)
            {
                WriteWide(out, Common::WidenCString(name.GetText()));
            }

            void EndLine(std::ostream& out, bool lineEnds)
            {
                if (lineEnds)
                    out << '\n' << std::flush;
            }

            template <class T>
            struct ScalarCode;
#define POR_SCALAR_CODE(Type, Code) \
    template <> \
    struct ScalarCode<Type> \
    { \
        static const char value = Code; \
    };
            POR_SCALAR_CODE(bool, 'b')
            POR_SCALAR_CODE(unsigned char, 'h')
            POR_SCALAR_CODE(signed char, 'a')
            POR_SCALAR_CODE(unsigned short, 't')
            POR_SCALAR_CODE(short, 's')
            POR_SCALAR_CODE(std::uint32_t, 'm')
            POR_SCALAR_CODE(std::int32_t, 'l')
            POR_SCALAR_CODE(unsigned long long, 'y')
            POR_SCALAR_CODE(long long, 'x')
            POR_SCALAR_CODE(double, 'd')
#undef POR_SCALAR_CODE

            template <class T>
            void WriteScalar(std::ostream& out, T value)
            {
                out << value;
            }

            void WriteScalar(std::ostream& out, bool value) { out << (value ? "true" : "false"); }
            void WriteScalar(std::ostream& out, unsigned char value) { out << static_cast<unsigned>(value); }
            void WriteScalar(std::ostream& out, signed char value) { out << static_cast<int>(value); }

            void WriteComplex(std::ostream& out, const ByteVector& value) { out << value.size(); }
            void WriteComplex(std::ostream& out, const Guid& value) { out << Common::GuidToString(value); }
            void WriteComplex(std::ostream& out, const Common::WString& value) { WriteWide(out, value); }

            const char* ComplexText(const ByteVector*) { return " (Blob) Size = "; }
            const char* ComplexText(const Guid*) { return " (Common::Guid) = "; }
            const char* ComplexText(const Common::WString*) { return " (Common::String) = "; }

            void WriteErrorFields(std::ostream& out, const Common::Error& error)
            {
                out << " Code = " << error.GetCode() << " LineTag = " << std::hex << error.GetLineTag() << std::dec;
                const Common::WString message = error.GetMessage();
                if (!message.empty())
                {
                    out << " Message = ";
                    WriteWide(out, message);
                }
            }

            struct Line
            {
                std::ostream& out;
                std::string indent;
                const char* prefix;
                bool lineEnds;
                std::uint32_t depth;
            };

            void PrintNamedUnit(const Line& line, const View::Unit& unit, const std::string& name);

            // Traits of one unit, each on one line of its own without inner line ends.
            class TraitsPrinter : public ItemProcessor<const View::Trait>
            {
            public:
                explicit TraitsPrinter(const Line& owner)
                    : m_line{owner.out, owner.indent + kIndentStep, "[", false, owner.depth + 1},
                      m_lineEnds(owner.lineEnds)
                {
                }

                bool Process(const View::Trait& trait) override
                {
                    std::ostringstream name;
                    WriteName(name, trait.GetName());
                    const View::Unit& value = trait.GetValue();
                    PrintNamedUnit(m_line, value, name.str());
                    const std::uint32_t kind = GetValueTypeIndex(value);
                    if (kind == Kind::Array || kind == Kind::Composite)
                        m_line.out << m_line.indent;
                    m_line.out << ']';
                    EndLine(m_line.out, m_lineEnds);
                    return false;
                }

            private:
                Line m_line;
                bool m_lineEnds;
            };

            class CompositePrinter : public ItemProcessor<const View::Property>
            {
            public:
                explicit CompositePrinter(const Line& owner)
                    : m_line{owner.out, owner.indent + kIndentStep, "", owner.lineEnds, owner.depth + 1}
                {
                }

                bool Process(const View::Property& property) override
                {
                    std::ostringstream name;
                    WriteName(name, property.GetName());
                    PrintNamedUnit(m_line, property.GetUnit(), name.str());
                    return false;
                }

            private:
                Line m_line;
            };

            class ArrayPrinter : public ItemProcessor<const View::Unit>
            {
            public:
                explicit ArrayPrinter(const Line& owner)
                    : m_line{owner.out, owner.indent + kIndentStep, "", owner.lineEnds, owner.depth + 1}, m_index(0)
                {
                }

                bool Process(const View::Unit& element) override
                {
                    PrintNamedUnit(m_line, element, std::to_string(m_index++));
                    return false;
                }

            private:
                Line m_line;
                std::uint32_t m_index;
            };

            class ValuePrinter
            {
            public:
                ValuePrinter(const Line& line, const View::Unit& unit, const std::string& name)
                    : m_line(line), m_unit(unit), m_name(name), m_masked(HasTrait(unit, ObscuredTrait()))
                {
                }

                void operator()(const View::NilValue&)
                {
                    Head() << " (NIL)";
                    EndHead();
                }

                template <class T>
                void operator()(const View::ScalarValue<T>& value)
                {
                    Head() << " (" << ScalarCode<T>::value << ") = ";
                    if (m_masked)
                        m_line.out << kMask;
                    else
                        WriteScalar(m_line.out, value.GetValue());
                    EndHead();
                }

                template <class T>
                void operator()(const View::ComplexValue<T>& value)
                {
                    Head() << ComplexText(static_cast<const T*>(nullptr));
                    if (m_masked)
                        m_line.out << kMask;
                    else
                        WriteComplex(m_line.out, value.GetValue());
                    EndHead();
                }

                void operator()(const View::ComplexValue<Common::Error>& value)
                {
                    Head() << " (Common::Error)";
                    if (m_masked)
                    {
                        m_line.out << " = " << kMask;
                        EndHead();
                        return;
                    }
                    const Common::Error& error = value.GetValue();
                    WriteErrorFields(m_line.out, error);
                    EndLine(m_line.out, m_line.lineEnds);
                    std::string indent = m_line.indent;
                    for (Common::Error cause = error.GetSubError(); !cause.IsEmpty() && cause.GetCode() != 0;
                         cause = cause.GetSubError())
                    {
                        indent += kIndentStep;
                        m_line.out << indent << "(SubError)";
                        WriteErrorFields(m_line.out, cause);
                        EndLine(m_line.out, m_line.lineEnds);
                    }
                    PrintTraits();
                }

                void operator()(const View::ArrayValue& value)
                {
                    Head() << " (Array)";
                    if (Masked())
                        return;
                    ArrayPrinter elements(m_line);
                    value.Enumerate(elements);
                }

                void operator()(const View::CompositeValue& value)
                {
                    Head() << " (Composite)";
                    if (Masked())
                        return;
                    CompositePrinter properties(m_line);
                    value.Enumerate(properties);
                }

            private:
                std::ostream& Head() { return m_line.out << m_line.indent << m_line.prefix << m_name; }

                void EndHead()
                {
                    EndLine(m_line.out, m_line.lineEnds);
                    PrintTraits();
                }

                // A masked container shows neither its members nor, through
                // them, anything it holds.
                bool Masked()
                {
                    if (m_masked)
                        m_line.out << " = " << kMask;
                    EndHead();
                    return m_masked;
                }

                void PrintTraits()
                {
                    TraitsPrinter traits(m_line);
                    m_unit.GetTraits().Enumerate(traits);
                }

                const Line& m_line;
                const View::Unit& m_unit;
                const std::string& m_name;
                bool m_masked;
            };

            void PrintNamedUnit(const Line& line, const View::Unit& unit, const std::string& name)
            {
                CheckUnitNesting(line.depth);
                ValuePrinter printer(line, unit, name);
                View::Detail::UnitVisitorAdaptor<ValuePrinter> adaptor(printer);
                unit.Accept(adaptor);
            }
        }

        Common::WString PrintUnit(const View::Unit& unit)
        {
            std::ostringstream out;
            PrintNamedUnit(Line{out, " ", "", true, 0}, unit, "Root");
            const std::string text = out.str();
            Common::WString result;
            if (!Common::Utf8ToUtf16(result, text.c_str(), static_cast<std::uint32_t>(text.size())))
                result = Common::WidenString(text);
            return result;
        }
    }
}
