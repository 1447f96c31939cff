#include "core/LifeCycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    // Logs its own destruction into a shared journal.
    struct Logged
    {
        Logged(std::vector<std::string>& journal, const std::string& name) : journal(journal), name(name) {}
        ~Logged() { journal.push_back(name); }

        std::vector<std::string>& journal;
        const std::string name;
    };

    TEST(LifeCycleCompletion, ReleasesTheObjectBeforeItsDependency)
    {
        std::vector<std::string> journal;
        boost::shared_ptr<Logged> dependency(new Logged(journal, "dependency"));
        boost::shared_ptr<Logged> handle =
            Core::Detail::MakeLifeCycleHandle<Logged>(std::auto_ptr<Logged>(new Logged(journal, "object")), dependency);
        dependency.reset();
        boost::shared_ptr<Logged> copy = handle;
        handle.reset();
        EXPECT_TRUE(journal.empty());
        copy.reset();
        EXPECT_EQ(journal, std::vector<std::string>({"object", "dependency"}));
    }

    TEST(LifeCycleCompletion, AChainGoesDownInOrder)
    {
        std::vector<std::string> journal;
        boost::shared_ptr<Logged> bottom(new Logged(journal, "bottom"));
        boost::shared_ptr<Logged> middle =
            Core::Detail::MakeLifeCycleHandle<Logged>(std::auto_ptr<Logged>(new Logged(journal, "middle")), bottom);
        boost::shared_ptr<Logged> top =
            Core::Detail::MakeLifeCycleHandle<Logged>(std::auto_ptr<Logged>(new Logged(journal, "top")), middle);
        boost::shared_ptr<Logged> kept = top;
        // What an engine does as it goes: its own handles, top first.
        top.reset();
        middle.reset();
        bottom.reset();
        EXPECT_TRUE(journal.empty());
        kept.reset();
        EXPECT_EQ(journal, std::vector<std::string>({"top", "middle", "bottom"}));
    }
}
