// The tables of the resource module, one unit each.
#pragma once

#include <span>

#include "platform/resource.h"

namespace resources {
std::span<const win::MenuItemTemplate> MainMenuItems();
std::span<const win::DialogItemTemplate> ReviewDialogItems();
} // namespace resources
