/*
 * Fans the before and after images of one store change out to two receivers, so that both can
 * follow an operation that takes a single result. CombineModificationResults builds the pair only
 * when both are present, which is why the setters call them without a null check.
 */
#include "dml/store/DualStoreModificationResult.h"

#include "common/MakeShared.h"

namespace Dml
{
    DualStoreModificationResult::DualStoreModificationResult(const boost::shared_ptr<StoreModificationResult>& first,
        const boost::shared_ptr<StoreModificationResult>& second)
        : m_first(first), m_second(second)
    {
    }

    void DualStoreModificationResult::SetBefore(const boost::shared_ptr<const Por::View::Unit>& before)
    {
        m_first->SetBefore(before);
        m_second->SetBefore(before);
    }

    void DualStoreModificationResult::SetAfter(const boost::shared_ptr<const Por::View::Unit>& after)
    {
        m_first->SetAfter(after);
        m_second->SetAfter(after);
    }

    boost::shared_ptr<StoreModificationResult> CombineModificationResults(
        const boost::shared_ptr<StoreModificationResult>& first,
        const boost::shared_ptr<StoreModificationResult>& second)
    {
        if (!first)
            return second;
        // When both are empty the test above has already returned the empty second one.
        if (!second)
            return first;
        return Common::MakeShared<DualStoreModificationResult>(first, second);
    }
}
