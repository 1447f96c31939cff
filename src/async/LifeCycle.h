#pragma once

#include "async/Job.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <new>

namespace Async
{
    namespace Detail
    {
        // The deleter of a job handle that keeps a further object alive: when
        // the last copy of the handle goes, the job is released first, then
        // the data, so that a cancel the release makes completes into data
        // that still lives.
        template <class J, class H>
        class LifeCycleCompletion
        {
        public:
            LifeCycleCompletion(const boost::shared_ptr<J>& job, const H& data) : m_job(job), m_data(data) {}

            void operator()(J*)
            {
                boost::shared_ptr<J> job;
                job.swap(m_job);
                H data = m_data;
                m_data = H();
                job.reset();
            }

        private:
            boost::shared_ptr<J> m_job;
            H m_data;
        };

        // A few blocks set aside at load for the handles that the heap cannot
        // give when memory has run out.
        void* AllocateReserveBlock(std::size_t size);
        void FreeReserveBlock(void* block);
        const int kLifeCycleAttempts = 8;

        template <class T>
        class ReserveAllocator
        {
        public:
            typedef T value_type;

            ReserveAllocator() {}
            template <class U>
            ReserveAllocator(const ReserveAllocator<U>&)
            {
            }

            T* allocate(std::size_t count)
            {
                void* block = AllocateReserveBlock(count * sizeof(T));
                if (!block)
                    throw std::bad_alloc();
                return static_cast<T*>(block);
            }
            void deallocate(T* block, std::size_t) { FreeReserveBlock(block); }

            template <class U>
            bool operator==(const ReserveAllocator<U>&) const
            {
                return true;
            }
            template <class U>
            bool operator!=(const ReserveAllocator<U>&) const
            {
                return false;
            }
        };

        // A handle to the job that keeps the data alive as long as any copy
        // of it exists, and the job as long as the handle or the given one.
        // When memory has run out for eight tries the job is cancelled; the
        // data is still kept with the handle, since the job will complete
        // into whatever the data holds.
        template <class H>
        boost::shared_ptr<Job> MakeLifeCycleJob(const boost::shared_ptr<Job>& job, const H& data)
        {
            typedef LifeCycleCompletion<Job, H> Completion;
            for (int failures = 0;;)
            {
                try
                {
                    // On failure the deleter has already run on its copies.
                    return boost::shared_ptr<Job>(job.get(), Completion(job, data));
                }
                catch (const std::bad_alloc&)
                {
                    if (++failures == kLifeCycleAttempts)
                        break;
                }
            }
            if (job)
                job->Cancel();
            try
            {
                return boost::shared_ptr<Job>(job.get(), Completion(job, data), ReserveAllocator<Completion>());
            }
            catch (const std::bad_alloc&)
            {
            }
            // The reserve is used up as well: the data must outlive the job,
            // so it is kept for good.
            new (std::nothrow) H(data);
            return job;
        }
    }
}
