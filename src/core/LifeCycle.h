#pragma once

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Core
{
    namespace Detail
    {
        // The deleter of a life-cycle handle: it frees nothing itself but
        // holds the object's owning handle and the handle of what the object
        // depends on. The object goes first, so it never outlives what it
        // points into.
        template <class T, class D>
        class LifeCycleCompletion
        {
        public:
            LifeCycleCompletion(const boost::shared_ptr<T>& owner, const boost::shared_ptr<D>& dependency)
                : m_owner(owner), m_dependency(dependency)
            {
            }

            void operator()(T*)
            {
                m_owner.reset();
                m_dependency.reset();
            }

        private:
            boost::shared_ptr<T> m_owner;
            boost::shared_ptr<D> m_dependency;
        };

        // A handle to the object that keeps `dependency` alive as long as any
        // copy of it exists. Should the handle itself not be made, the object
        // is freed at once and the dependency released after it.
        template <class I, class T, class D>
        boost::shared_ptr<I> MakeLifeCycleHandle(std::auto_ptr<T> object, const boost::shared_ptr<D>& dependency)
        {
            const boost::shared_ptr<I> owner(object.release());
            return boost::shared_ptr<I>(owner.get(), LifeCycleCompletion<I, D>(owner, dependency));
        }
    }
}
