#include "updates/ObjectWriterCommands.h"

#include "items/ItemUnits.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace ObjectWriterCmd
        {
            namespace
            {
                std::auto_ptr<Por::View::Unit> AsView(std::auto_ptr<Por::Construction::Unit> unit)
                {
                    return std::auto_ptr<Por::View::Unit>(unit.release());
                }
            }

            Register::Register(const Zel::Item& item, Por::Construction::UnitFactory& factory)
                : m_object(AsView(Zel::ItemToUnit(item, Common::WString(), factory)))
            {
            }

            void Register::Execute(ObjectWriter& writer) { writer.Register(*m_object); }

            Unregister::Unregister(const Zel::ItemKey& key, Por::Construction::UnitFactory& factory)
                : m_key(AsView(Zel::SerializeItemKey(key, factory)))
            {
            }

            void Unregister::Execute(ObjectWriter& writer) { writer.Unregister(*m_key); }

            Update::Update(const Zel::Item& oldItem, const Zel::Item& newItem, Por::Construction::UnitFactory& factory)
                : m_key(AsView(Zel::SerializeItemKey(oldItem.Key(), factory))),
                  m_patch(AsView(Zel::MakeItemPatch(oldItem, newItem, factory)))
            {
            }

            void Update::Execute(ObjectWriter& writer) { writer.Update(*m_key, *m_patch); }

            CompositeCommand::CompositeCommand() {}

            void CompositeCommand::Add(std::auto_ptr<ObjectWriterCommand> command)
            {
                if (!command.get())
                    return;
                m_commands.push_back(boost::shared_ptr<ObjectWriterCommand>(command));
            }

            void CompositeCommand::Execute(ObjectWriter& writer)
            {
                for (const boost::shared_ptr<ObjectWriterCommand>& command : m_commands)
                    command->Execute(writer);
            }

            void CompositeCommand::ExecuteOnce(ObjectWriter& writer)
            {
                std::size_t started = 0;
                try
                {
                    while (started < m_commands.size())
                    {
                        boost::shared_ptr<ObjectWriterCommand> running;
                        running.swap(m_commands[started++]);
                        running->Execute(writer);
                    }
                }
                catch (...)
                {
                    m_commands.erase(m_commands.begin(), m_commands.begin() + started);
                    throw;
                }
                m_commands.clear();
            }
        }
    }
}
