// The tables of the resource module, one unit each.
#pragma once

#include <span>

#include "platform/resource.h"
#include "resources/resources.h"

namespace resources {
std::span<const win::MenuItemTemplate> MainMenuItems();
std::span<const win::DialogItemTemplate> ReviewDialogItems();
std::span<const win::DialogItemTemplate> AboutDialogItems();
std::span<const win::DialogItemTemplate> SettingsDialogItems();
std::span<const win::AcceleratorEntry> MainAccelerators();
std::span<const win::BitmapResource> Bitmaps();
std::span<const win::BitmapResource> Icons();
} // namespace resources
