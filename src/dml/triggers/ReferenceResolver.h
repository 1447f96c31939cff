#pragma once

#include "dml/post/PostOffice.h"
#include "por/UnitFactory.h"

#include <boost/function.hpp>

#include <cstdint>
#include <memory>

// The layer of the read stack above the join layer that replaces time-now
// placeholders and starts the extensions asked for by "Count" and
// "ResolveAttach".
namespace Dml
{
    // 0xFC001E, without text: setting up an extension failed; the cause is
    // the error it failed with.
    const std::uint32_t kExtensionResolutionFailedCode = 0xFC001E;

    class ReferenceResolver : public PostOffice
    {
    public:
        // Seconds since 1970-01-01 00:00:00 UTC.
        typedef boost::function<std::int64_t()> Clock;

        // Takes the inner office over. The clock is read once per request
        // that has a time-now placeholder.
        ReferenceResolver(
            std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory, const Clock& clock = Clock());
        ~ReferenceResolver() override;

        boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

        std::int64_t Now() const;

    private:
        std::auto_ptr<PostOffice> m_inner;
        Por::Construction::UnitFactory& m_factory;
        Clock m_clock;
    };
}
