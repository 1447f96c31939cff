#pragma once

#include "dml/store/ObjectStore.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    // Hands each image to the first result, then to the second.
    class DualStoreModificationResult : public StoreModificationResult
    {
    public:
        DualStoreModificationResult(const boost::shared_ptr<StoreModificationResult>& first,
            const boost::shared_ptr<StoreModificationResult>& second);

        void SetBefore(const boost::shared_ptr<const Por::View::Unit>& before) override;
        void SetAfter(const boost::shared_ptr<const Por::View::Unit>& after) override;

    private:
        boost::shared_ptr<StoreModificationResult> m_first;
        boost::shared_ptr<StoreModificationResult> m_second;
    };

    // One receiver for both: the other one itself when one is empty.
    boost::shared_ptr<StoreModificationResult> CombineModificationResults(
        const boost::shared_ptr<StoreModificationResult>& first,
        const boost::shared_ptr<StoreModificationResult>& second);
}
