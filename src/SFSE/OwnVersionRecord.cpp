/*
 * Looks up the version record this image itself exports and derives the stated address formats
 * from it; without that export the answer has format_2 set.
 */
#include "SFSE/OwnVersionRecord.h"

#include <windows.h>

#include "REL/ID.h"
#include "support/OwnImage.h"

namespace SFSE
{
	const PluginVersionRecord* own_version_record() noexcept
	{
		const auto module = static_cast<HMODULE>(support::own_image_base());
		return reinterpret_cast<const PluginVersionRecord*>(::GetProcAddress(module, PluginVersionRecord::export_name));
	}

	REL::StatedFormats stated_formats()
	{
		const auto record = own_version_record();
		return record ? stated_formats(record->address_independence) : REL::StatedFormats{ .format_2 = true };
	}
}
