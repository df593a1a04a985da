#pragma once

namespace support
{
	// Base address of the image this code is linked into (the plug-in DLL, or a test
	// program), found from the image itself rather than as the process's main module.
	void* own_image_base() noexcept;
}
