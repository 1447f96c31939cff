#include "core/Addon.h"
#include "core/AddonLoader.h"

#include "common/Trace.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace
{
    class ProbeInterface
    {
    public:
        virtual ~ProbeInterface() {}
        virtual int Probe() = 0;
    };

    class OtherInterface
    {
    public:
        virtual ~OtherInterface() {}
    };

    class ProbeAddon : public Core::AddOnImplBase<ProbeInterface>
    {
    public:
        ProbeAddon() {}
        explicit ProbeAddon(const std::string& name) : Core::AddOnImplBase<ProbeInterface>(name, 1) {}
        int Probe() override { return 42; }
    };
}

TEST(AddonTest, CastByPointerTypeName)
{
    ProbeAddon addon("Probe");
    Core::Addon& asAddon = addon;
    void* found = asAddon.Cast(typeid(ProbeInterface*).name());
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(static_cast<ProbeInterface*>(&addon), found);
    EXPECT_EQ(42, static_cast<ProbeInterface*>(found)->Probe());
    EXPECT_EQ(nullptr, asAddon.Cast(typeid(OtherInterface*).name()));
    EXPECT_EQ(nullptr, asAddon.Cast(typeid(ProbeInterface).name()));
    EXPECT_EQ(nullptr, asAddon.Cast(nullptr));
    EXPECT_EQ(static_cast<ProbeInterface*>(&addon), Common::CastTo<ProbeInterface>(asAddon));
}

TEST(AddonTest, NameAndNumber)
{
    EXPECT_EQ("UnnamedAddon", ProbeAddon().GetName());
    EXPECT_EQ("Probe", ProbeAddon("Probe").GetName());
    EXPECT_EQ(1U, ProbeAddon().GetAddonNumber());
}

TEST(AddonTest, InitializeSetsTraceThreshold)
{
    ProbeAddon addon;
    TestSupport::TraceCapture capture;
    addon.Initialize(Core::AddonParameters{&Core::GetNullAddonLoaderProvider(), 6});
    EXPECT_EQ(6, Common::GetTraceLevel());
    Common::Trace(5, 0, 0, u"below");
    Common::Trace(6, 0, 0, u"at");
    EXPECT_EQ(1U, capture.Take().size());
    Common::SetTraceLevel(Common::kInitialTraceLevel);
}

TEST(AddonTest, NullLoaderReportsItself)
{
    const boost::shared_ptr<Core::AddonsLoader> loader = Core::GetNullAddonLoaderProvider().CreateLoader();
    ASSERT_TRUE(loader);
    const Common::Error error = loader->Load();
    EXPECT_EQ(0xC10001U, error.GetCode());
    EXPECT_EQ(0x76780E8A52ACE502ULL, error.GetLineTag());
    EXPECT_EQ(Common::WString(u"Null AddonLoader is being used."), error.GetMessage());
    loader->Unload();
}
