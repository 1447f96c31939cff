#pragma once

#include "async/Completion.h"
#include "async/EnvironmentPreservingHandler.h"
#include "async/Errors.h"
#include "async/HeldJob.h"
#include "common/Mutex.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <new>

namespace Async
{
    // The producer face of a stream of values.
    template <class T>
    class ObjectConsumer : private Common::NonCopyable
    {
    public:
        // True asks the producer to stop sending.
        virtual bool Consume(const T& value) = 0;
    };

    // The reader face: the next values go to the reader's consumer, then the
    // handler is completed.
    template <class T>
    class ObjectReader : private Common::NonCopyable
    {
    public:
        virtual boost::shared_ptr<Job> Read(ObjectConsumer<T>& consumer, ActionHandler& handler) = 0;
    };

    // The synchronous reader face: the values go to the consumer in order
    // before Read returns.
    template <class T>
    class SyncObjectReader : private Common::NonCopyable
    {
    public:
        virtual ~SyncObjectReader() {}

        virtual void Read(ObjectConsumer<T>& consumer) = 0;
    };

    template <class T>
    class ObjectQueue : public virtual ObjectConsumer<T>, public virtual ObjectReader<T>
    {
    };

    namespace Detail
    {
        typedef DescriptionFunction QueueReadDescription;

        // Names the read jobs of a queue over T; a value type with a
        // description of its own specialises it.
        template <class T>
        struct QueueReadDescriber
        {
            static QueueReadDescription Get() { return nullptr; }
        };

        template <>
        struct QueueReadDescriber<Common::Error>
        {
            static QueueReadDescription Get();
        };

        // Test seam: called by a read job's cancel once it has found its read
        // pending, before it looks at the queue. Null in the module.
        typedef void (*ReadCancelObserver)();
        void SetReadCancelObserver(ReadCancelObserver observer);
        void ObserveReadCancel();

#if defined(__SANITIZE_ADDRESS__)
#define VQA_QUEUE_NODE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VQA_QUEUE_NODE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VQA_QUEUE_NODE_POISON(address, size) ((void)(address), (void)(size))
#define VQA_QUEUE_NODE_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

        // The nodes a queue's lists gave back, kept for its next values, since
        // a stream stores and takes its values again and again; at most
        // kKeptNodes of them, poisoned for AddressSanitizer while kept. Used
        // only under the queue's lock.
        class NodeCache : private Common::NonCopyable
        {
        public:
            static const std::size_t kKeptNodes = 16;

            NodeCache() : m_free(nullptr), m_kept(0), m_bytes(0) {}
            ~NodeCache()
            {
                while (m_free)
                {
                    VQA_QUEUE_NODE_UNPOISON(m_free, m_bytes);
                    Link* const next = m_free->next;
                    ::operator delete(m_free);
                    m_free = next;
                }
            }

            void* Take(std::size_t bytes)
            {
                if (!m_free || bytes != m_bytes)
                    return ::operator new(bytes);
                Link* const node = m_free;
                VQA_QUEUE_NODE_UNPOISON(node, bytes);
                m_free = node->next;
                --m_kept;
                return node;
            }

            void Give(void* node, std::size_t bytes)
            {
                if (m_kept == kKeptNodes || bytes < sizeof(Link) || (m_bytes != 0 && bytes != m_bytes))
                {
                    ::operator delete(node);
                    return;
                }
                m_bytes = bytes;
                m_free = new (node) Link{m_free};
                VQA_QUEUE_NODE_POISON(node, bytes);
                ++m_kept;
            }

        private:
            struct Link
            {
                Link* next;
            };

            Link* m_free;
            std::size_t m_kept;
            std::size_t m_bytes;
        };

        // The allocator of a queue's item lists: one node at a time through
        // the queue's cache.
        template <class T>
        class NodeCacheAllocator
        {
        public:
            typedef T value_type;

            explicit NodeCacheAllocator(NodeCache& cache) : m_cache(&cache) {}
            template <class U>
            NodeCacheAllocator(const NodeCacheAllocator<U>& other) : m_cache(other.m_cache)
            {
            }

            T* allocate(std::size_t count)
            {
                if (count != 1)
                    return static_cast<T*>(::operator new(count * sizeof(T)));
                return static_cast<T*>(m_cache->Take(sizeof(T)));
            }

            void deallocate(T* block, std::size_t count)
            {
                if (count != 1)
                    ::operator delete(block);
                else
                    m_cache->Give(block, sizeof(T));
            }

            template <class U>
            bool operator==(const NodeCacheAllocator<U>& other) const
            {
                return m_cache == other.m_cache;
            }
            template <class U>
            bool operator!=(const NodeCacheAllocator<U>& other) const
            {
                return m_cache != other.m_cache;
            }

        private:
            template <class U>
            friend class NodeCacheAllocator;

            NodeCache* m_cache;
        };

        // An in-memory queue with one asynchronous reader at a time. A pushed
        // value goes straight to a waiting reader, otherwise it is stored; a
        // read takes everything stored at once. No value is lost to a read
        // cancelled while the value is handed over. A reader's consumer that
        // runs out of memory (std::bad_alloc) has lost the value: the queue
        // fails as by Fail with 0xFFF2, that read included; what else the
        // consumer throws passes to whoever pushed or read.
        template <class T>
        class Queue : public ObjectQueue<T>
        {
        public:
            typedef std::list<T, NodeCacheAllocator<T>> Items;

            class ReadJob;

            Queue()
                : m_describe(QueueReadDescriber<T>::Get()),
                  m_stopped(false),
                  m_items(NodeCacheAllocator<T>(m_nodes)),
                  m_slot(new ReaderSlot)
            {
            }
            // The waiting reader receives 0xF90002.
            ~Queue();

            bool Consume(const T& value) override;
            boost::shared_ptr<Job> Read(ObjectConsumer<T>& consumer, ActionHandler& handler) override;
            // For a producer that lost a value: the stored values go, the
            // waiting read and every later one fail with the error (the first
            // one given), and later values are refused. Allocates nothing.
            void Fail(const Common::Error& error);

        protected:
            virtual T Prepare(const T& value) { return value; }
            virtual void Store(Items& items, const T& value)
            {
                if (items.empty())
                    items.push_back(value);
                else
                    Merge(items, value);
            }
            virtual void Merge(Items& items, const T& value) { items.push_back(value); }
            virtual void TakeAll(Items& from, Items& to) { from.swap(to); }
            // A value given back by a cancelled hand-over is older than
            // anything stored meanwhile.
            virtual void PutBack(Items& items, const T& value) { items.push_front(value); }

        private:
            // The lock and the waiting reader, which the read jobs reach by
            // weak handle: a read job may outlive its queue, and its cancel
            // then finds the queue gone instead of freed memory.
            struct ReaderSlot
            {
                // Guards the queue's items and stopped flag as well.
                Common::Mutex mutex;
                boost::shared_ptr<ReadJob> reader VQA_GUARDED_BY(mutex);
            };

            // Answers the producer that pushed the value.
            bool GiveBack(const T& value);

            // What a read took out; its nodes go back to the cache under the
            // lock, also when a consumer throws. The values go before, with
            // the lock released: they may hold much.
            struct TakenItems
            {
                explicit TakenItems(Queue& queue_) : queue(queue_), items(NodeCacheAllocator<T>(queue_.m_nodes)) {}
                ~TakenItems()
                {
                    if (items.empty())
                        return;
                    ReleaseValues();
                    Common::MutexLock lock(queue.m_slot->mutex);
                    items.clear();
                }

                void ReleaseValues()
                {
                    for (T& item : items)
                        item = T();
                }

                Queue& queue;
                Items items;
            };

            QueueReadDescription m_describe;
            bool m_stopped VQA_GUARDED_BY(m_slot->mutex);
            Common::Error m_failure VQA_GUARDED_BY(m_slot->mutex);
            // Before the items, which give their nodes back to it. Under the
            // lock, like the items.
            NodeCache m_nodes;
            Items m_items VQA_GUARDED_BY(m_slot->mutex);
            const boost::shared_ptr<ReaderSlot> m_slot;
        };

        template <class T>
        class Queue<T>::ReadJob : public BaseJob, public ObjectConsumer<T>
        {
        public:
            ReadJob(Queue& queue, ObjectConsumer<T>& consumer, ActionHandler& handler, QueueReadDescription describe)
                : m_cancelled(0),
                  m_queue(&queue),
                  m_slot(queue.m_slot),
                  m_consumer(&consumer),
                  m_handler(&handler),
                  m_describe(describe)
            {
            }

            EntityDescription Describe() const override { return DescribeBy(m_describe); }

            void Cancel() override;
            bool Consume(const T& value) override;

        private:
            friend class Queue;

            void CompleteWith(const Common::Error& result)
            {
                if (ActionHandler* const handler = m_handler.exchange(nullptr))
                    handler->Complete(result);
            }

            std::atomic<std::uint32_t> m_cancelled;
            // Only for the hand-over, which runs inside a push to the queue.
            Queue* m_queue;
            boost::weak_ptr<ReaderSlot> m_slot;
            ObjectConsumer<T>* m_consumer;
            std::atomic<ActionHandler*> m_handler;
            QueueReadDescription m_describe;
        };

        template <class T>
        Queue<T>::~Queue()
        {
            boost::shared_ptr<ReadJob> waiting;
            {
                Common::MutexLock lock(m_slot->mutex);
                waiting = m_slot->reader;
            }
            if (waiting)
                waiting->Cancel();
        }

        template <class T>
        bool Queue<T>::Consume(const T& value)
        {
            const T prepared = Prepare(value);
            boost::shared_ptr<ReadJob> reader;
            {
                Common::MutexLock lock(m_slot->mutex);
                if (m_stopped || !m_failure.IsEmpty())
                    return true;
                if (m_slot->reader)
                    reader.swap(m_slot->reader);
                else
                    Store(m_items, prepared);
            }
            if (reader)
                return reader->Consume(prepared);
            return false;
        }

        template <class T>
        bool Queue<T>::GiveBack(const T& value)
        {
            boost::shared_ptr<ReadJob> reader;
            {
                Common::MutexLock lock(m_slot->mutex);
                // A reader that came meanwhile must not wait beside a stored value.
                if (!m_slot->reader)
                {
                    PutBack(m_items, value);
                    return false;
                }
                reader.swap(m_slot->reader);
            }
            return reader->Consume(value);
        }

        template <class T>
        void Queue<T>::Fail(const Common::Error& error)
        {
            boost::shared_ptr<ReadJob> reader;
            {
                // Gone before the reader hears: its handler may end the queue.
                TakenItems dropped(*this);
                Common::MutexLock lock(m_slot->mutex);
                if (m_failure.IsEmpty())
                    m_failure = error;
                reader.swap(m_slot->reader);
                dropped.items.swap(m_items);
            }
            if (reader)
                reader->CompleteWith(error);
        }

        template <class T>
        boost::shared_ptr<Job> Queue<T>::Read(ObjectConsumer<T>& consumer, ActionHandler& handler)
        {
            TakenItems taken(*this);
            Common::Error failure;
            {
                Common::MutexLock lock(m_slot->mutex);
                // A failed queue holds no items.
                failure = m_failure;
                if (m_items.empty())
                {
                    if (!m_slot->reader && failure.IsEmpty())
                    {
                        m_slot->reader.reset(new ReadJob(*this, consumer, handler, m_describe));
                        return m_slot->reader;
                    }
                }
                else
                {
                    TakeAll(m_items, taken.items);
                }
            }
            if (!failure.IsEmpty())
                return CompleteWithError(handler, failure);
            // A second reader; completed with the lock released, since its
            // handler may call back into whatever holds this queue.
            if (taken.items.empty())
                return CompleteWithError(handler, LogicError());

            bool stop = false;
            try
            {
                for (const T& item : taken.items)
                {
                    if (consumer.Consume(item))
                    {
                        stop = true;
                        break;
                    }
                }
            }
            catch (const std::bad_alloc&)
            {
                // The consumer lost a value: the rest go with the queue.
                taken.ReleaseValues();
                Fail(OutOfMemoryError());
                return CompleteWithError(handler, OutOfMemoryError());
            }
            taken.ReleaseValues();
            {
                Common::MutexLock lock(m_slot->mutex);
                m_stopped = stop;
                taken.items.clear();
            }
            return CompleteWithSuccess(handler);
        }

        template <class T>
        bool Queue<T>::ReadJob::Consume(const T& value)
        {
            if (m_cancelled.load())
            {
                // Nothing has seen the value yet: it goes back to the queue.
                const bool answer = m_queue->GiveBack(value);
                CompleteWith(CancelledError());
                return answer;
            }
            bool answer = false;
            try
            {
                answer = m_consumer->Consume(value);
            }
            catch (const std::bad_alloc&)
            {
                // The consumer lost the value: so does the queue, for good.
                m_queue->Fail(OutOfMemoryError());
                CompleteWith(OutOfMemoryError());
                return true;
            }
            if (m_cancelled.load())
            {
                CompleteWith(CancelledError());
                return true;
            }
            CompleteWith(Common::GetEmptyError());
            return answer;
        }

        template <class T>
        void Queue<T>::ReadJob::Cancel()
        {
            // A completed read may have outlived its queue.
            if (!m_handler.load())
                return;
            ObserveReadCancel();
            boost::shared_ptr<ReadJob> taken;
            // Empty once the queue is gone: its destruction cancelled this
            // read if it still waited; otherwise it has had its value.
            if (const boost::shared_ptr<ReaderSlot> slot = m_slot.lock())
            {
                Common::MutexLock lock(slot->mutex);
                if (slot->reader.get() == this)
                    taken.swap(slot->reader);
            }
            if (!taken)
            {
                // The value is being handed over; the hand-over reports the cancel.
                m_cancelled.store(1);
                return;
            }
            // `taken` may be the last handle to this job.
            CompleteWith(CancelledError());
        }
    }

    // Completes each reader inside the host thread environment that was
    // current when it called Read. The inner queue must outlive it.
    // Handles and threads: the rule of Job.h; letting go of a waiting read
    // cancels it, and its consumer is not used again unless a hand-over is
    // already under way.
    template <class T>
    class EnvironmentPreservingQueue : public ObjectQueue<T>
    {
    public:
        explicit EnvironmentPreservingQueue(ObjectQueue<T>& inner) : m_inner(&inner) {}

        bool Consume(const T& value) override { return m_inner->Consume(value); }

        boost::shared_ptr<Job> Read(ObjectConsumer<T>& consumer, ActionHandler& handler) override
        {
            ObjectQueue<T>& inner = *m_inner;
            return HeldJob::StartThrough<EnvironmentPreservingHandler>(
                handler,
                [&](const boost::shared_ptr<EnvironmentPreservingHandler>&, ActionHandler& relay) {
                    return inner.Read(consumer, relay);
                },
                handler);
        }

    private:
        ObjectQueue<T>* m_inner;
    };
}
