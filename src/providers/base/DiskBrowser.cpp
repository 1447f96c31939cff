#include "providers/base/DiskBrowser.h"

#include "common/Guid.h"
#include "common/MessageCatalogue.h"
#include "items/Errors.h"
#include "items/ItemUnits.h"
#include "providers/base/InstanceParameters.h"

#include <string>
#include <utility>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const std::uint64_t kInstanceLookupFailedTag = 0x5D1C83A7E04B2F96ULL;
            const std::uint64_t kInstanceNotFoundTag = 0xA36F09D2B87C4E15ULL;
            const std::uint64_t kInnerBrowseFailedTag = 0x2E84B7F1C95A0D63ULL;
            const std::uint64_t kGetDiskLayoutFailedTag = 0xC7402E9B1F6D58A4ULL;
            const std::uint64_t kResolveNamesFailedTag = 0x71B5DA3084E9C62FULL;

            Common::Error EvaluationFailed(std::uint64_t lineTag)
            {
                return Common::Error(lineTag, Zel::kItemEvaluationFailedCode,
                    Common::GetMessageText(Common::Msg::ZelItemEvaluationFailed));
            }

            Common::Error EvaluationFailed(std::uint64_t lineTag, const Common::Error& cause)
            {
                Common::Error error = EvaluationFailed(lineTag);
                error.SetSubError(cause);
                return error;
            }

            void AddName(DiskObjectNameList& names, std::uint32_t number)
            {
                DiskObjectName name;
                name.ByNumber = 1;
                name.Number = number;
                names.push_back(name);
            }

            // Each scheme, then its disks, then its volumes; null entries
            // stand for nothing.
            DiskObjectNameList ListObjects(const DiskLayout& layout)
            {
                DiskObjectNameList names;
                for (const auto& scheme : layout.Schemes)
                {
                    if (!scheme)
                        continue;
                    AddName(names, scheme->Number);
                    for (const auto& disk : scheme->Disks)
                    {
                        if (disk)
                            AddName(names, disk->Number);
                    }
                    for (const auto& volume : scheme->Volumes)
                    {
                        if (volume)
                            AddName(names, volume->Number);
                    }
                }
                return names;
            }
        }

        Common::Error DiskBrowserImpl::Browse(
            const Common::WString& uri, boost::shared_ptr<DiskLayout>& layout, DiskObjectNameList& names)
        {
            DiskLayoutRequest request;
            request.Uri = uri;
            boost::shared_ptr<DiskLayoutHandle> handle;
            const Common::Error got = m_diskManager->GetDiskLayout(handle, request);
            if (!got.Succeeded())
                return EvaluationFailed(kGetDiskLayoutFailedTag, got);
            // A success without a layout would leave the caller nothing to read.
            if (!handle || !handle->Layout)
                return EvaluationFailed(kGetDiskLayoutFailedTag);

            DiskObjectNameList objects = ListObjects(*handle->Layout);
            const Common::Error resolved = m_diskManager->ResolveObjectNames(handle, objects);
            if (!resolved.Succeeded())
                return EvaluationFailed(kResolveNamesFailedTag, resolved);

            layout = handle->Layout;
            names.swap(objects);
            return Common::GetEmptyError();
        }

        Common::Error VirtualDiskBrowser::Browse(
            const Common::WString& machineId, boost::shared_ptr<DiskLayout>& layout, DiskObjectNameList& names)
        {
            // Not GUID text: no machine of the host can have it.
            Common::Guid id = {};
            if (!Common::GuidFromString(id, Zel::NarrowUnitText(machineId).c_str()))
                return EvaluationFailed(kInstanceNotFoundTag);

            InstanceManagement::InstanceList instances;
            const Common::Error fetched =
                m_instanceManager->GetInstances(InstanceManagement::InstanceIdList{id}, instances);
            if (!fetched.Succeeded())
                return EvaluationFailed(kInstanceLookupFailedTag, fetched);
            if (instances.empty())
                return EvaluationFailed(kInstanceNotFoundTag);

            const Common::WString uri = GetParameterValue(instances.front(), u"Uri");
            const Common::Error browsed = m_inner->Browse(uri, layout, names);
            if (!browsed.Succeeded())
                return EvaluationFailed(kInnerBrowseFailedTag, browsed);
            return Common::GetEmptyError();
        }

        std::unique_ptr<DiskBrowser> CreateDiskBrowser(DiskManagement::DiskManager* diskManager)
        {
            return std::unique_ptr<DiskBrowser>(new DiskBrowserImpl(diskManager));
        }
    }
}
