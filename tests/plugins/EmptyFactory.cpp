// A VST3 module that loads fine and whose factory offers no classes: a scan finds
// nothing in it, and that is not a failure.

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <cstring>

using namespace Steinberg;

namespace
{
class EmptyFactory final : public IPluginFactory
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The factory answers only for its own interface and the base one, adding a reference for
        // each pointer it hands out.
        if (FUnknownPrivate::iidEqual (iid, IPluginFactory_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override { return --refCount; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;

        // Zeroing first means every name field is terminated, and strncpy leaves the last byte of
        // vendor zero.
        std::memset (info, 0, sizeof (*info));
        std::strncpy (info->vendor, "Ferrolin Tests", PFactoryInfo::kNameSize - 1);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    // Zero classes means getClassInfo is asked for no index, so it can reject every call.
    int32 PLUGIN_API countClasses() override { return 0; }
    tresult PLUGIN_API getClassInfo (int32, PClassInfo*) override { return kInvalidArgument; }
    tresult PLUGIN_API createInstance (FIDString, FIDString, void** obj) override
    {
        if (obj != nullptr)
            *obj = nullptr;
        return kNotImplemented;
    }

private:
    std::atomic<uint32> refCount { 1 };
};

EmptyFactory factory;
} // namespace

extern "C"
{
// Returning true lets the module load, so an empty scan is not taken for a load failure.
__attribute__ ((visibility ("default"))) bool ModuleEntry (void*) { return true; }
__attribute__ ((visibility ("default"))) bool ModuleExit() { return true; }
__attribute__ ((visibility ("default"))) IPluginFactory* GetPluginFactory()
{
    // Each call adds one reference, for the caller to balance with release.
    factory.addRef();
    return &factory;
}
}
