#pragma once

#include "common/Types.h"
#include "por/Construction.h"
#include "por/Consumers.h"

#include <cstddef>
#include <vector>

// Trait paths name a unit nested in another: steps opened by "." (a property,
// or an element index when the unit reached is an array) or "^" (a trait).
// The first step may go without its separator. Inside a name a separator is
// written twice; an empty name ends the path.
namespace Por
{
    namespace Util
    {
        // Every "." and "^" doubled.
        Common::WString EscapeTraitPathStep(const Common::WString& step);

        // The path, ".", and the widened, escaped name.
        Common::WString AppendPropertyToTraitPath(const Common::WString& path, const PropertyName& name);

        // Takes the last step off the path and returns its name; `isTraitStep`
        // (when given) tells its separator. A path of one step without
        // separator becomes empty and leaves the flag alone; an empty path or a
        // lone separator gives the empty name and stays as it is.
        PropertyName SplitLastTraitPathStep(Common::WString& path, bool* isTraitStep = nullptr);

        // Null when a property or element step finds nothing. A property step
        // on a unit of a scalar kind throws the type mismatch, a trait step
        // needs exactly one trait of its name (0xFA001D, 0xFA001C), and an
        // index past the end, or too large for an index, throws 0xFA000F. The construction form cannot go
        // into a trait's value: a trait step finds nothing there.
        const View::Unit* FindUnitByTraitPath(const Common::WString& path, const View::Unit& unit);
        Construction::Unit* FindUnitByTraitPath(const Common::WString& path, Construction::Unit& unit);

        // A path read into its steps once, for finding it in many units;
        // Find gives what FindUnitByTraitPath of the path gives.
        class ParsedTraitPath
        {
        public:
            explicit ParsedTraitPath(const Common::WString& path);

            const View::Unit* Find(const View::Unit& unit) const;

        private:
            struct Step
            {
                bool trait;
                Common::WString text;
                PropertyName name;

                bool IsTraitStep() const { return trait; }
                const Common::WString& GetStepText() const { return text; }
                const PropertyName& GetStepName() const { return name; }
            };

            std::vector<Step> m_steps;
        };

        // As FindUnitByTraitPath; where it finds nothing, throws 0xFA001B
        // naming the path.
        const View::Unit& GetUnitByTraitPath(const Common::WString& path, const View::Unit& unit);
        Construction::Unit& GetUnitByTraitPath(const Common::WString& path, Construction::Unit& unit);

        // Hands the consumer the path of every unit below the root (through
        // elements and properties, and with `includeTraits` through trait
        // values) that carries a trait of the name, each before the units
        // nested in it. The root itself is never reported.
        void EnumerateTraitPaths(
            const View::Unit& root, const PropertyName& traitName, PathConsumer& consumer, bool includeTraits);

        // EnumerateTraitPaths appending to `paths`, which is not cleared.
        void CollectTraitPaths(const View::Unit& root, const PropertyName& traitName,
            std::vector<Common::WString>& paths, bool includeTraits);

        namespace Detail
        {
            // The steps of a trait path, one by one.
            class TraitPathReader
            {
            public:
                explicit TraitPathReader(const Common::WString& path);

                // Moves to the next step; false at the end of the path or at
                // an empty name.
                bool Next();

                bool IsTraitStep() const { return m_traitStep; }
                // The step's name with doubled separators collapsed.
                const Common::WString& GetStepText() const { return m_stepText; }
                PropertyName GetStepName() const { return PropertyName(m_stepText); }

            private:
                const Common::WString& m_path;
                std::size_t m_position;
                bool m_traitStep;
                Common::WString m_stepText;
            };
        }
    }
}
