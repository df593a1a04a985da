/*
 * Finds the version record by name among this image's own exports; null when there is no such
 * export.
 */
#include "SFSE/PluginVersionRecord.h"

#include <windows.h>

#include "support/OwnImage.h"

namespace SFSE
{
	const PluginVersionRecord* own_version_record() noexcept
	{
		const auto module = static_cast<HMODULE>(support::own_image_base());
		return reinterpret_cast<const PluginVersionRecord*>(::GetProcAddress(module, PluginVersionRecord::export_name));
	}
}
