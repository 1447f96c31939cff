#include "dml/post/Disposable.h"
#include "dml/post/PostOffice.h"

// The interfaces' destructors are defined here once, so each has one virtual
// table and one type identity in the module.
namespace Dml
{
    ReportReader::~ReportReader() {}
    SubscriptionReader::~SubscriptionReader() {}
    Subscription::~Subscription() {}
    PostOffice::~PostOffice() {}
    PostOfficeRegistry::~PostOfficeRegistry() {}
    Disposable::~Disposable() {}
    DisposeManager::~DisposeManager() {}
}
