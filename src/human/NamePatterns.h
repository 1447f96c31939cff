#pragma once

#include "common/NonCopyable.h"
#include "common/Types.h"
#include "human/PathElementsMatcher.h"
#include "items/Item.h"
#include "items/ItemType.h"
#include "items/human/MatchByDisplayNameFlag.h"

#include <memory>

// Which names of items and item types count in human paths. A type's flag
// "HumanMatchByDisplayName" brings the displayed name into play; otherwise
// the alternative names count, and the path element when there are none.
namespace Qarn
{
    namespace Human
    {
        class ItemResolvePattern : private Common::NonCopyable
        {
        public:
            // True has moved the pattern past what the item's name matched.
            virtual bool Match(const Zel::Item& item) = 0;
            virtual bool IsComplete() const = 0;
        };

        class TypeResolvePattern : private Common::NonCopyable
        {
        public:
            virtual bool Match(const Zel::ItemType& type) = 0;
        };

        class ItemFormat : private Common::NonCopyable
        {
        public:
            virtual Common::WString Format(const Zel::Item& item) = 0;
        };

        class TypeFormat : private Common::NonCopyable
        {
        public:
            virtual Common::WString Format(const Zel::ItemType& type) = 0;
        };

        class Factory : private Common::NonCopyable
        {
        public:
            virtual std::auto_ptr<TypeResolvePattern> CreateTypeResolver(const Common::WString& name) = 0;
            virtual std::auto_ptr<ItemResolvePattern> CreateItemPattern(
                const Common::WString& path, const MatchByDisplayNameFlag& flag) = 0;
            virtual std::auto_ptr<TypeFormat> CreateTypeFormat() = 0;
            virtual std::auto_ptr<ItemFormat> CreateItemFormat(const MatchByDisplayNameFlag& flag) = 0;
        };

        class BasicFactory : public Factory
        {
        public:
            std::auto_ptr<TypeResolvePattern> CreateTypeResolver(const Common::WString& name) override;
            std::auto_ptr<ItemResolvePattern> CreateItemPattern(
                const Common::WString& path, const MatchByDisplayNameFlag& flag) override;
            std::auto_ptr<TypeFormat> CreateTypeFormat() override;
            std::auto_ptr<ItemFormat> CreateItemFormat(const MatchByDisplayNameFlag& flag) override;
        };

        // Names compare case-sensitively unless the item's data carries
        // "CaseSensitiveResolveFlag" false. Once complete, Match is false.
        class PatternBase : public ItemResolvePattern
        {
        public:
            explicit PatternBase(std::auto_ptr<PathElementsMatcher> matcher);

            bool IsComplete() const override;

        protected:
            std::auto_ptr<PathElementsMatcher> m_matcher;
        };

        // The displayed name, then each alternative name.
        class DisplayNamesBasedPattern : public PatternBase
        {
        public:
            using PatternBase::PatternBase;

            bool Match(const Zel::Item& item) override;
        };

        // Each alternative name; the path element only when there are none.
        class AlternativeNamesBasedPattern : public PatternBase
        {
        public:
            using PatternBase::PatternBase;

            bool Match(const Zel::Item& item) override;
        };

        // Recognises a type by one of its type alternative names, exactly.
        class BasicTypeResolver : public TypeResolvePattern
        {
        public:
            explicit BasicTypeResolver(const Common::WString& name);

            bool Match(const Zel::ItemType& type) override;

        private:
            Common::WString m_name;
        };

        // The first alternative name unless it is GUID-shaped, else the
        // displayed name.
        class DisplayNamesBasedFormat : public ItemFormat
        {
        public:
            Common::WString Format(const Zel::Item& item) override;
        };

        // The first alternative name, else the path element.
        class AlternativeNamesBasedFormat : public ItemFormat
        {
        public:
            Common::WString Format(const Zel::Item& item) override;
        };

        // The first type alternative name, else the type ID widened.
        class BasicTypeFormat : public TypeFormat
        {
        public:
            Common::WString Format(const Zel::ItemType& type) override;
        };
    }
}
