// Accelerator table 200: Shift+Page Up connects, Shift+Page Down disconnects.
#include "platform/keyboard.h"
#include "resources/resource_tables.h"

namespace resources {

namespace {
constexpr win::AcceleratorEntry kMainAccelerators[] = {
    {win::FVIRTKEY | win::FSHIFT, win::VK_PRIOR, IDM_CONNECT},
    {win::FVIRTKEY | win::FSHIFT, win::VK_NEXT, IDM_DISCONNECT},
};
} // namespace

std::span<const win::AcceleratorEntry> MainAccelerators() {
    return kMainAccelerators;
}

} // namespace resources
