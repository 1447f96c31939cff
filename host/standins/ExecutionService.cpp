/*
 * Runs work items and reports each result through the item's handler. Execute either runs an item
 * at once on the caller's thread or queues it for the pool threads or for RunOne, and both ways
 * lead to RunItem. m_lock guards the queue, the counters and the switches, and is released before
 * work or handlers run, since they may call the service again. Separately, each thread carries an
 * environment id that can be captured and put back.
 */
#include "standins/ExecutionService.h"

#include "standins/HostAsynchronizer.h"

#include "async/Errors.h"
#include "async/Work.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace Host
{
    namespace
    {
        const std::uint64_t kCancelledBeforeRunTag = 0x4057000000000001ULL;
        const std::uint64_t kWorkThrewTag = 0x4057000000000002ULL;

        std::atomic<std::uint32_t> g_environmentIds{0};
        thread_local std::uint32_t t_environment = 0;

        // Gives a thread its id on first use. 0 means none yet; the counter is raised before its
        // value is taken, so the first id is 1.
        std::uint32_t CurrentEnvironment()
        {
            if (t_environment == 0)
                t_environment = ++g_environmentIds;
            return t_environment;
        }

        [[noreturn]] void Unexpected(const char* operation)
        {
            std::fprintf(stderr, "host stand-in: the module called the service's %s\n", operation);
            std::abort();
        }
    }

    // Work and handler are borrowed and must live until Complete has been called. Copies of an
    // item share one job, so cancelling the job Execute returned also reaches the copy in the
    // queue.
    struct ExecutionService::Item
    {
        Async::Work* work;
        Async::ActionHandler* handler;
        boost::shared_ptr<ItemJob> job;
    };

    // Cancel only sets a flag, which RunItem reads once before the work starts; work already
    // running goes on. The flag is atomic because the two can happen on different threads.
    class ExecutionService::ItemJob : public Async::BaseJob
    {
    public:
        ItemJob() : m_cancelled(false) {}
        void Cancel() override { m_cancelled = true; }
        bool IsCancelled() const { return m_cancelled; }

    private:
        std::atomic<bool> m_cancelled;
    };

    class ExecutionService::EnvironmentState : public Async::ThreadEnvironmentState
    {
    public:
        explicit EnvironmentState(std::uint32_t id) : m_id(id) {}
        void Reserved1() override { Unexpected("environment state's first operation"); }
        void Reserved2() override { Unexpected("environment state's second operation"); }
        // Changes the calling thread, which need not be the one whose id was captured.
        void Restore() override { t_environment = m_id; }

    private:
        std::uint32_t m_id;
    };

    class ExecutionService::EnvironmentManager : public Async::ThreadEnvironmentManager
    {
    public:
        boost::shared_ptr<Async::ThreadEnvironmentState> GetCurrentState() override
        {
            return boost::shared_ptr<Async::ThreadEnvironmentState>(new EnvironmentState(CurrentEnvironment()));
        }
    };

    class ExecutionService::Environment : public Async::ThreadEnvironment
    {
    public:
        Environment(EnvironmentManager* manager, std::uint32_t id) : Async::ThreadEnvironment(manager), m_id(id) {}
        void Enter() override { t_environment = m_id; }

    private:
        std::uint32_t m_id;
    };

    class ExecutionService::Debug : public Async::DebugSupport
    {
    public:
        class Trace : public Async::Backtrace
        {
        public:
            std::string ToString() const override { return "host stand-in backtrace"; }
        };

        Debug() : m_enabled(false) {}
        bool IsEnabled() override { return m_enabled; }
        boost::shared_ptr<Async::Backtrace> CaptureBacktrace() override
        {
            return boost::shared_ptr<Async::Backtrace>(new Trace);
        }

        std::atomic<bool> m_enabled;
    };

    ExecutionService::ExecutionService(Mode mode, unsigned threads)
        : m_mode(mode),
          m_running(0),
          m_executed(0),
          m_stopping(false),
          m_environments(true),
          m_asynchronizerEnabled(false),
          m_manager(new EnvironmentManager),
          m_debug(new Debug),
          m_asynchronizer(new HostAsynchronizer(*this))
    {
        // The threads start in the body, once the members they use are initialized. A count of 0
        // still gives one thread.
        if (mode == Mode::ThreadPool)
        {
            for (unsigned i = 0; i < (threads ? threads : 1); ++i)
                m_threads.emplace_back(&ExecutionService::PoolThread, this);
        }
    }

    ExecutionService::~ExecutionService()
    {
        std::deque<Item> left;
        {
            // Stopping and taking the queue share one lock, so no later Execute can leave an item
            // behind in it.
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
            left.swap(m_queue);
        }
        m_queued.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        // Items that never started are completed as cancelled, so their handlers still get a
        // result. The manager and debug object are deleted last, because work and handlers may use
        // them until here.
        for (const Item& item : left)
            item.handler->Complete(Async::MakeCancelledError(kCancelledBeforeRunTag));
        delete m_debug;
        delete m_manager;
    }

    boost::shared_ptr<Async::Job> ExecutionService::Execute(Async::Work& work, Async::ActionHandler& handler)
    {
        Item item{&work, &handler, boost::shared_ptr<ItemJob>(new ItemJob)};
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_executed;
            stopped = m_stopping;
            if (!stopped && m_mode != Mode::Inline)
            {
                m_queue.push_back(item);
                // A thread not counted in m_sleeping checks the queue under m_lock before it
                // sleeps, so skipping the notification strands no item.
                if (m_sleeping > 0)
                    m_queued.notify_one();
                return item.job;
            }
        }
        // Nothing runs work handed in while the service stops.
        if (stopped)
            handler.Complete(Async::MakeCancelledError(kCancelledBeforeRunTag));
        else
            RunItem(item);
        // The handler has been completed by now, so there is no job left to cancel.
        return boost::shared_ptr<Async::Job>();
    }

    void ExecutionService::RunItem(const Item& item)
    {
        Common::Error result;
        if (item.job->IsCancelled())
        {
            result = Async::MakeCancelledError(kCancelledBeforeRunTag);
        }
        else
        {
            // An exception that left a pool thread would end the process, so it becomes an error
            // result instead.
            try
            {
                result = item.work->Run();
            }
            catch (const std::exception& e)
            {
                result = Common::Error(kWorkThrewTag, Async::kOperationUnknownExceptionCode, e.what());
            }
            catch (...)
            {
                result = Common::Error(
                    kWorkThrewTag, Async::kOperationUnknownExceptionCode, "host stand-in: the work threw");
            }
        }
        // Stands outside the try, so that an exception from Complete is not taken for one from the
        // work and the handler is not completed twice.
        item.handler->Complete(result);
    }

    void ExecutionService::PoolThread()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;)
        {
            ++m_sleeping;
            m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_sleeping;
            if (m_stopping)
                return;
            const Item item = m_queue.front();
            m_queue.pop_front();
            // Raised under the same lock as the pop; otherwise WaitIdle could see an empty queue
            // and nothing running while this item is in hand. It drops again only after Complete
            // has returned.
            ++m_running;
            lock.unlock();
            RunItem(item);
            lock.lock();
            --m_running;
            if (m_idleWaiters > 0)
                m_finished.notify_all();
        }
    }

    // Runs the oldest queued item, handler included, on the caller's thread; false means the queue
    // was empty.
    bool ExecutionService::RunOne()
    {
        Item item{};
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_queue.empty())
                return false;
            item = m_queue.front();
            m_queue.pop_front();
            ++m_running;
        }
        RunItem(item);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            --m_running;
        }
        m_finished.notify_all();
        return true;
    }

    std::size_t ExecutionService::GetQueuedCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_queue.size();
    }

    std::size_t ExecutionService::GetExecuteCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_executed;
    }

    // False when items are still queued or running after the time. Inline work is not in m_running
    // and so is not waited for. Called from inside a queued item it cannot succeed, as that item
    // still counts as running.
    bool ExecutionService::WaitIdle(int milliseconds)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_idleWaiters;
        const bool idle = m_finished.wait_for(
            lock, std::chrono::milliseconds(milliseconds), [this] { return m_queue.empty() && m_running == 0; });
        --m_idleWaiters;
        return idle;
    }

    boost::shared_ptr<Async::ThreadEnvironment> ExecutionService::GetThreadEnvironment()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_environments)
                return boost::shared_ptr<Async::ThreadEnvironment>();
        }
        return boost::shared_ptr<Async::ThreadEnvironment>(new Environment(m_manager, CurrentEnvironment()));
    }

    void ExecutionService::SetEnvironmentsEnabled(bool enabled)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_environments = enabled;
    }

    // Null until SetAsynchronizerEnabled turns it on. The service keeps the object, so the caller
    // must not delete it.
    Async::HostAsynchronizer* ExecutionService::GetAsynchronizer()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_asynchronizerEnabled ? m_asynchronizer.get() : nullptr;
    }

    void ExecutionService::SetAsynchronizerEnabled(bool enabled)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_asynchronizerEnabled = enabled;
    }

    void ExecutionService::SetContractChecksEnabled(bool enabled) { m_debug->m_enabled = enabled; }

    Async::DebugSupport& ExecutionService::GetDebugSupport() { return *m_debug; }

    std::uint32_t ExecutionService::GetCurrentEnvironmentId() { return CurrentEnvironment(); }

    // Draws on the same counter as CurrentEnvironment, so that new ids and those given to threads
    // do not collide.
    std::uint32_t ExecutionService::NewEnvironmentId() { return ++g_environmentIds; }

    std::uint32_t ExecutionService::SwapCurrentEnvironment(std::uint32_t id)
    {
        // Read through CurrentEnvironment, so a thread without an id gets one first and the
        // returned value can be swapped back later.
        const std::uint32_t previous = CurrentEnvironment();
        t_environment = id;
        return previous;
    }

    // These end the process through Unexpected, so a call to one shows up at once.
    void ExecutionService::Reserved2() { Unexpected("second operation"); }
    void ExecutionService::Reserved4() { Unexpected("fourth operation"); }
    void ExecutionService::Reserved5() { Unexpected("fifth operation"); }
    void ExecutionService::Reserved6() { Unexpected("sixth operation"); }
    void ExecutionService::Reserved9() { Unexpected("ninth operation"); }
}
