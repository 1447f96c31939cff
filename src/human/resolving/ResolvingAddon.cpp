/*
 * Connects an ExpertFactory to the add-on framework as a source of item providers. Start builds
 * one ResolutionFactory and lends it out; each CreateItemProvider call on it reads the session
 * from the parameters, builds a session expert with its own hierarchy, has the expert factory fill
 * it, and wraps it in an ExpertBasedProvider. The add-on owns both factories, and
 * ResolutionFactory only refers to the expert factory, so it must not be used once the add-on is
 * gone.
 */
#include "human/resolving/ResolvingAddon.h"

#include "core/ComponentLocator.h"
#include "items/BrowsingSession.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemProviderAddOnBase.h"
#include "providers/base/RootKeyProvider.h"

namespace Qarn
{
    namespace Human
    {
        namespace
        {
            const char kAddonName[] = "Addon responsible for human resolving";

            // Looks the components up through the context of each call, the
            // one Start had when the call has none; the expert factory is the
            // add-on's.
            class ResolutionFactory : public Zel::ItemProviderFactory
            {
            public:
                ResolutionFactory(ExpertFactory& expertFactory, ComponentManagement::HostContext* hostContext)
                    : m_expertFactory(expertFactory), m_hostContext(hostContext)
                {
                }

                Common::Guid ID() const override { return m_expertFactory.GetID(); }

                std::auto_ptr<Zel::ItemProvider> CreateItemProvider(
                    const boost::shared_ptr<const Por::View::Unit>& parameters,
                    ComponentManagement::HostContext* hostContext) override
                {
                    std::auto_ptr<Zel::ItemProvider> provider;
                    // Create may throw anything; the wrapper turns that into a Common::Error, so
                    // callers have one exception type to handle. On failure the provider pointer
                    // is still empty.
                    const Common::Error failure = Zel::CatchCreationFailure(
                        [&]() { provider = Create(parameters, hostContext ? hostContext : m_hostContext); });
                    if (!failure.Succeeded())
                        throw failure;
                    return provider;
                }

            private:
                std::auto_ptr<Zel::ItemProvider> Create(const boost::shared_ptr<const Por::View::Unit>& parameters,
                    ComponentManagement::HostContext* hostContext)
                {
                    // Stays as it is only if the read fails, and then it is not used; missing
                    // parameters give the default session.
                    Common::Guid session = {};
                    const Common::Error read = Zel::ReadBrowsingSession(parameters, session);
                    if (!read.Succeeded())
                        throw read;
                    const ComponentManagement::ComponentLocator locator(hostContext);
                    Por::Construction::UnitFactory& factory = locator.GetUnitFactory();
                    Dml::PostOffice* const postOffice = locator.GetPostOffice();
                    Pvk::RootKeyProviderComponent& roots =
                        ComponentManagement::GetComponentInterface<Pvk::RootKeyProviderComponent>(
                            locator, Pvk::kRootKeyProviderComponentId);
                    // Held by a shared pointer before the inner expert is made, so a throw from
                    // CreateExpert releases the session expert and its hierarchy.
                    const boost::shared_ptr<SessionalResolutionExpert> expert(
                        new SessionalResolutionExpert(session, roots.GetRootKey(), postOffice, &factory));
                    // The session expert is also the context passed in, which lets the new expert
                    // refer to its hierarchy. This must precede the next line, as the provider's
                    // constructor asks for the type info and that call goes to the inner expert.
                    expert->SetExpert(m_expertFactory.CreateExpert(hostContext, *expert));
                    return std::auto_ptr<Zel::ItemProvider>(new ExpertBasedProvider(expert));
                }

                ExpertFactory& m_expertFactory;
                ComponentManagement::HostContext* m_hostContext;
            };

            class ResolvingAddon : public Core::AddOnImplBase<Zel::ItemProviderFactoryAddOn, Core::Detail::EmptyBase>
            {
            public:
                explicit ResolvingAddon(std::auto_ptr<ExpertFactory> expertFactory)
                    : Core::AddOnImplBase<Zel::ItemProviderFactoryAddOn, Core::Detail::EmptyBase>(kAddonName, 1),
                      m_expertFactory(expertFactory)
                {
                }

                ~ResolvingAddon() override
                {
                    // The expert factory first, then a factory Start left.
                    m_expertFactory.reset();
                    m_factory.reset();
                }

                Common::Error Start(
                    ComponentManagement::HostContext* hostContext, Zel::ItemProviderFactory*& factory) override
                {
                    // A repeated Start without a Stop returns the same factory, which keeps the
                    // host context of the first call. On failure the out parameter is not written.
                    if (!m_factory.get())
                    {
                        const Common::Error failure = Zel::CatchCreationFailure(
                            [&]() { m_factory.reset(new ResolutionFactory(*m_expertFactory, hostContext)); });
                        if (!failure.Succeeded())
                            return failure;
                    }
                    // Ownership stays here: the pointer is valid until Stop or the add-on's
                    // destruction.
                    factory = m_factory.get();
                    return Common::Error();
                }

                // Keeps the expert factory, so a later Start can build a new factory with a new
                // host context.
                void Stop() override { m_factory.reset(); }

            private:
                std::auto_ptr<ResolutionFactory> m_factory;
                std::auto_ptr<ExpertFactory> m_expertFactory;
            };
        }

        // Takes ownership of the expert factory, which must not be null because Start dereferences
        // it.
        std::auto_ptr<Core::Addon> CreateResolvingAddon(std::auto_ptr<ExpertFactory> expertFactory)
        {
            return std::auto_ptr<Core::Addon>(new ResolvingAddon(expertFactory));
        }
    }
}
