#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>
#include <vector>

namespace BenchSupport
{
    // An io_context run by `threads` threads until the pool is destroyed, the
    // asio side of the comparisons with the host's thread pool.
    class AsioPool
    {
    public:
        explicit AsioPool(int threads) : m_guard(boost::asio::make_work_guard(m_context))
        {
            for (int i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { m_context.run(); });
        }
        ~AsioPool()
        {
            m_guard.reset();
            for (std::thread& thread : m_threads)
                thread.join();
        }
        AsioPool(const AsioPool&) = delete;
        AsioPool& operator=(const AsioPool&) = delete;

        boost::asio::io_context& Context() { return m_context; }

    private:
        boost::asio::io_context m_context;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
        std::vector<std::thread> m_threads;
    };
}
