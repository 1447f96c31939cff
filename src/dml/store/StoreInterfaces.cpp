#include "dml/store/ObjectPattern.h"
#include "dml/store/ObjectRegistry.h"
#include "dml/store/ObjectStore.h"
#include "dml/store/TriggerProcessor.h"

// The interfaces' destructors are defined here once, so each has one virtual
// table and one type identity in the module.
namespace Dml
{
    ObjectStore::~ObjectStore() {}
    StoreModificationResult::~StoreModificationResult() {}
    ObjectConsumer::~ObjectConsumer() {}
    ObjectIterator::~ObjectIterator() {}
    ObjectStoreTransaction::~ObjectStoreTransaction() {}
    ObjectRegistry::~ObjectRegistry() {}
    ObjectPattern::~ObjectPattern() {}
    PatternFactory::~PatternFactory() {}
    TriggerProcessor::~TriggerProcessor() {}
}
