#pragma once

#include "common/NonCopyable.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "por/UnitFactory.h"
#include "por/View.h"
#include "updates/ObjectWriter.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

// The writes one change needs, decided under the notifier's lock and
// performed after it. A command owns its units and may run more than once;
// each run starts its writes anew.
namespace Qarn
{
    namespace Pvk
    {
        class ObjectWriterCommand : private Common::NonCopyable
        {
        public:
            virtual void Execute(ObjectWriter& writer) = 0;
        };

        namespace ObjectWriterCmd
        {
            class Register : public ObjectWriterCommand
            {
            public:
                // The item as it is stored, with an empty base path.
                Register(const Zel::Item& item, Por::Construction::UnitFactory& factory);

                void Execute(ObjectWriter& writer) override;

            private:
                const std::auto_ptr<Por::View::Unit> m_object;
            };

            class Unregister : public ObjectWriterCommand
            {
            public:
                Unregister(const Zel::ItemKey& key, Por::Construction::UnitFactory& factory);

                void Execute(ObjectWriter& writer) override;

            private:
                const std::auto_ptr<Por::View::Unit> m_key;
            };

            class Update : public ObjectWriterCommand
            {
            public:
                // The old item's key and the packed diff between the stored
                // forms of the two items; equal forms still give a write.
                Update(const Zel::Item& oldItem, const Zel::Item& newItem, Por::Construction::UnitFactory& factory);

                void Execute(ObjectWriter& writer) override;

            private:
                const std::auto_ptr<Por::View::Unit> m_key;
                const std::auto_ptr<Por::View::Unit> m_patch;
            };

            // Runs its commands in the order they were added.
            class CompositeCommand : public ObjectWriterCommand
            {
            public:
                CompositeCommand();

                // Takes the command out of the pointer; an empty one is ignored.
                void Add(std::auto_ptr<ObjectWriterCommand> command);

                void Execute(ObjectWriter& writer) override;
                // For an owner that runs the list once: each command leaves
                // it and is freed as soon as it has run, so that a long list
                // does not keep every unit until its end.
                void ExecuteOnce(ObjectWriter& writer);

            private:
                std::vector<boost::shared_ptr<ObjectWriterCommand>> m_commands;
            };
        }
    }
}
