#pragma once

#include "dml/store/Timestamp.h"
#include "dml/store/TriggerProcessor.h"
#include "dml/triggers/Trigger.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace Dml
{
    // The most waves one processing runs: a tenth wave that still changes
    // something fails the processing.
    const std::int32_t kMaxTriggerWaves = 10;

    // Runs the collection's triggers in waves over the messages of a commit:
    // the first wave over the batch, each later one over exactly what the
    // triggers of the wave before changed, through the commit's own
    // transaction. Owns none of the three.
    std::auto_ptr<TriggerProcessor> CreateCommonTriggerProcessor(TriggerCollection& collection,
        const boost::shared_ptr<Timestamp>& timestamp, Por::Construction::UnitFactory& factory);
}
