#pragma once

#include "dml/post/PostOffice.h"
#include "dml/store/Errors.h"
#include "por/UnitFactory.h"

#include <boost/function.hpp>

#include <memory>

// Requests whose selection joins a second selection: "JoinById" on a unit of
// the selection makes that unit one of the keys of the objects the joined
// selection picks, "Join" one of the values those objects hold at their
// "JoinPoint" places. The joined objects are reported first; the request then
// goes on with "ValueIn" and the collected values in place of the join, and
// only its objects reach the caller.
namespace Dml
{
    // A report reader over a callable that takes each object.
    class ReportReaderAdapter : public ReportReader
    {
    public:
        typedef boost::function<void(const Por::View::Unit&)> Callable;

        explicit ReportReaderAdapter(const Callable& callable);

        void Read(const Por::View::Unit& object) override;

    private:
        Callable m_callable;
    };

    // Sits right above the server post office; a join inside the joined
    // selection is resolved when the first request passes this layer again.
    // Holds no state of its own between requests.
    class JoinLayer : public PostOffice
    {
    public:
        // Takes the inner office over; the factory makes every copy.
        JoinLayer(std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory);
        ~JoinLayer() override;

        // The joined values are fixed when the subscription is made.
        boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

    private:
        std::unique_ptr<PostOffice> m_inner;
        Por::Construction::UnitFactory& m_factory;
    };
}
