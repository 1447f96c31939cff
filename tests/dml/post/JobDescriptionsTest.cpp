// The jobs of the commit path and the views name themselves with their
// catalogue text and line tag.
#include "dml/post/DataGatewaySamples.h"

#include "dml/post/InformationDesk.h"
#include "dml/store/CoreTransaction.h"
#include "dml/store/DecoratingDataStore.h"
#include "dml/store/ObjectStoreBatch.h"
#include "support/ErrorCode.h"
#include "support/RecordingCommitHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace GatewaySamples;

namespace
{
    // What a job refers to while the test looks at it; the job goes first.
    struct Scene
    {
        // Takes ownership of an object made with new and returns a reference for immediate use.
        // The object stays at its address when the list grows, so the reference holds until the
        // scene ends.
        template <class T>
        T& Keep(T* object)
        {
            // A shared pointer to void remembers the type it was created from, so objects of
            // unrelated types share one list and each is still destroyed correctly.
            kept.emplace_back(object);
            return *object;
        }

        PostOfficeSetup setup;
        TestSupport::RecordingCommitHandler commits;
        TestSupport::RecordingHandler handler;
        std::vector<std::shared_ptr<void>> kept;
        // Members are destroyed in reverse order, so being last makes the job go before the
        // handler and the kept objects it may refer to.
        JobPtr job;
    };

    struct DescriptionCase
    {
        const char* name;
        std::uint64_t lineTag;
        const char16_t* text;
        // Builds what the job needs inside the scene and returns the job. Locals of the function
        // are gone by the time the job is examined, so whatever the job refers to must be kept in
        // the scene.
        std::function<JobPtr(Scene&)> start;
    };

    TEST(JobDescriptionsTest, EachJobCarriesItsTextAndTag)
    {
        const DescriptionCase cases[] = {
            {"batch", 0x5CA4A58E8707382FULL, u"DML transaction operation batch processing job.",
                [](Scene& s) {
                    Dml::ObjectStoreBatch& batch = s.Keep(new Dml::ObjectStoreBatch);
                    return Dml::ExecuteBatch(batch, *s.setup.memory.store, s.handler);
                }},
            {"core transaction commit", 0x1351C321F3135847ULL,
                u"DML transaction pre-commit/commit/post-commit batch job.",
                [](Scene& s) {
                    Dml::CoreTransactionFactory& factory =
                        s.Keep(new Dml::CoreTransactionFactory(Factory(), s.commits));
                    TransactionPtr inner = s.setup.memory.Begin();
                    // The decorated transaction arrives in an owning pointer; release hands it to
                    // the scene, which then deletes it.
                    Dml::ObjectStoreTransaction& core = s.Keep(factory.Decorate(inner).release());
                    return core.Commit(s.handler);
                }},
            {"decorating begin", 0x579956B81138DF51ULL, u"DML decorating data store begin transaction job.",
                [](Scene& s) {
                    Dml::CoreTransactionFactory& factory =
                        s.Keep(new Dml::CoreTransactionFactory(Factory(), s.commits));
                    Dml::DecoratingDataStore& store =
                        s.Keep(new Dml::DecoratingDataStore(*s.setup.memory.store, factory));
                    // The slot for the new transaction is allocated in the scene because the job
                    // may fill it after this function has returned.
                    return store.BeginTransaction(s.Keep(new TransactionPtr), s.handler);
                }},
            {"information desk report", 0x40077E01F25DB41EULL,
                u"DML trigger information desk report to object store transaction adaptor job.",
                [](Scene& s) {
                    Dml::ObjectStoreTransaction& transaction = s.Keep(s.setup.memory.Begin().release());
                    Dml::TransactionInformationDesk& desk =
                        s.Keep(new Dml::TransactionInformationDesk(transaction, Factory()));
                    return desk.Report(Dml::ViewSpec(Share(Comp()), SharedUnit()), s.Keep(new ReportText), s.handler);
                }},
            {"view content initialization", 0x1351DC32141FA350ULL, u"DML data view content initialization job.",
                [](Scene& s) {
                    // The gateway is handed the view itself, while the record the view writes to
                    // stays in the scene and can outlive this function.
                    std::auto_ptr<Dml::DataView> view(new RecordingView(s.Keep(new ViewRecord)));
                    return s.setup.gateway->SetView(view, Dml::ViewSpec(Share(Comp()), SharedUnit()), s.handler);
                }},
            {"server view pending read", 0xE99C72EEF836F2D4ULL, u"DML server view subscription pending read job.",
                [](Scene& s) {
                    std::auto_ptr<Dml::Subscription>& subscription = s.Keep(new std::auto_ptr<Dml::Subscription>);
                    // The subscription has to be complete before it can be read. No change is made
                    // afterwards, so the read finds nothing and returns a waiting job.
                    EXPECT_TRUE(s.setup.Subscribe(subscription, s.Keep(new ReportText)).IsEmpty());
                    return subscription->Read(s.Keep(new ChangeText), s.handler);
                }},
            {"server view shutdown", 0xE99C72EEF836F307ULL, u"DML view shutdown job.",
                [](Scene& s) {
                    std::auto_ptr<Dml::Subscription>& subscription = s.Keep(new std::auto_ptr<Dml::Subscription>);
                    EXPECT_TRUE(s.setup.Subscribe(subscription, s.Keep(new ReportText)).IsEmpty());
                    // Subscribing left a disposable object with the disposer, and the job comes
                    // from disposing of it. Using at makes an empty list throw instead of reading
                    // past its end.
                    return s.setup.disposer.TakeAll().at(0)->Dispose(s.handler);
                }},
        };
        for (const DescriptionCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            // A new scene for each case keeps one case's store, subscriptions and handler from
            // affecting the next.
            Scene scene;
            scene.job = c.start(scene);
            // An operation that returned no job cannot be described; this ends the whole test, so
            // the remaining cases are not run.
            ASSERT_TRUE(scene.job);
            const Async::EntityDescription description = scene.job->Describe();
            EXPECT_EQ(c.lineTag, description.GetLineTag());
            // Both texts go through the same conversion, so their contents are compared and a
            // mismatch shows up in readable form.
            EXPECT_EQ(TestSupport::Detail::Printable(c.text), TestSupport::Detail::Printable(description.text));
        }
    }
}
