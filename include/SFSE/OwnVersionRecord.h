#pragma once

#include <cstdint>

#include "../REL/ID.h"
#include "PluginVersionRecord.h"

namespace SFSE
{
	// The record that this module exports, or null when it exports none (a test program,
	// a tool).
	[[nodiscard]] const PluginVersionRecord* own_version_record() noexcept;

	// The address-library formats whose IDs this module resolves, as its record states them
	// to the host (stated_formats of its bits), so that the host's view and the database's
	// cannot disagree. A program without the record uses 2.
	[[nodiscard]] REL::StatedFormats stated_formats();
}
